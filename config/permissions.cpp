/*
 * Decides which add-on operations a window's page may call. standard() builds a map from
 * "add-on|operation" to the labels of the windows granted it, and allows() looks requests up
 * there. Whatever is not listed is refused, so a new operation stays blocked until it is added
 * here.
 */
#include "config/permissions.hpp"

#include <initializer_list>

namespace talvu::config {

PermissionList PermissionList::standard() {
  PermissionList list;
  auto add = [&](const char* addon, std::initializer_list<const char*> ops) {
    // Each operation starts out granted to the main window alone. This is an assignment, so naming
    // an operation again in a later add() would reset its windows; further labels have to be
    // appended after the add() calls.
    for (const char* op : ops) list.grants_[std::string(addon) + "|" + op] = Grant{{"main"}};
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "app_version"});
  add("dialog", {"open"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("process", {"exit", "restart"});
  add("resources", {"close"});
  add("shell", {"kill", "open", "spawn", "stdin_write"});
  add("store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
                "save", "set", "values"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
               "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  add("updater", {"check", "download", "download_and_install", "install"});
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_close", "webview_position", "webview_size"});
  // "start_dragging" has to stay in this list: the splash grant below extends its entry, and on a
  // missing key operator[] would create one that lacks "main".
  add("window", {"available_monitors", "close", "current_monitor", "cursor_position", "destroy", "get_all_windows",
                 "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                 "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                 "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                 "outer_position", "outer_size", "primary_monitor", "scale_factor", "show", "start_dragging",
                 "theme", "title"});
  // The splash page can be dragged by its body, and nothing else.
  list.grants_["window|start_dragging"].windows.push_back("splash");
  return list;
}

// Operation and label must both match exactly, case included. From a local page in the splash
// window, "window|start_dragging" passes, while "window|show" is refused because its only label is
// "main".
bool PermissionList::allows(std::string_view operation, std::string_view window_label, bool local_page) const {
  if (!local_page) return false;
  auto it = grants_.find(std::string(operation));
  if (it == grants_.end()) return false;
  for (const auto& w : it->second.windows)
    if (w == window_label) return true;
  return false;
}

}  // namespace talvu::config
