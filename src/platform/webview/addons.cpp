/*
 * Registers the window and application operations on the shell. Handlers that act on one window
 * resolve it through target_window, and TRY turns a bad argument or an unknown label into an error
 * reply before GTK is touched. Operations with nothing to report answer null. The application
 * operations answer with strings captured at registration.
 */
#include "platform/webview/addons.hpp"

namespace talvu::webview {

namespace {

// The window a call names by `label`, else the caller's own.
Result<std::string> target_label(const AddonCall& call) {
  auto label = TRY(call.args.optional<std::string>("label"));
  return label ? std::move(*label) : call.window_label;
}

Result<GtkWindow*> target_window(const AddonCall& call) {
  std::string label = TRY(target_label(call));
  GtkWindow* w = call.shell.window(label);
  if (!w) return err("window not found: " + label);
  return w;
}

}  // namespace

void register_window_addons(Shell& shell) {
  shell.add_addon("window|show", [](AddonCall& c) -> Reply {
    GtkWindow* w = TRY(target_window(c));
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
    return Json(nullptr);
  });
  shell.add_addon("window|close", [](AddonCall& c) -> Reply {
    std::string label = TRY(target_label(c));
    // Looked up only for its error: an unknown label must fail now, because the idle callback has
    // no reply to report it with.
    TRY(target_window(c));
    // Closing destroys the window after the reply is on its way; the calling page may
    // be the one that goes away.
    Shell* s = &c.shell;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          // The callback owns the pair and frees it. It carries the label, not the GtkWindow
          // pointer, which could be gone by the time the main loop is idle.
          auto* p = static_cast<std::pair<Shell*, std::string>*>(data);
          p->first->close_window(p->second);
          delete p;
          return G_SOURCE_REMOVE;
        },
        new std::pair<Shell*, std::string>(s, label), nullptr);
    return Json(nullptr);
  });
  shell.add_addon("window|destroy", [](AddonCall& c) -> Reply {
    std::string label = TRY(target_label(c));
    TRY(target_window(c));
    // Unlike window|close, this closes the window inside the call, before the reply is returned.
    c.shell.close_window(label);
    return Json(nullptr);
  });
  shell.add_addon("window|get_all_windows", [](AddonCall& c) -> Reply {
    Json out = Json::array();
    for (const auto& l : c.shell.window_labels()) out.push_back(l);
    return out;
  });
  shell.add_addon("window|is_visible", [](AddonCall& c) -> Reply {
    GtkWindow* w = TRY(target_window(c));
    return Json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w))));
  });
  shell.add_addon("window|title", [](AddonCall& c) -> Reply {
    GtkWindow* w = TRY(target_window(c));
    // GTK returns null for a window without a title, and a std::string must not be built from
    // null.
    const char* t = gtk_window_get_title(w);
    return Json(std::string(t ? t : ""));
  });
  shell.add_addon("window|start_dragging", [](AddonCall& c) -> Reply {
    GtkWindow* w = TRY(target_window(c));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err(std::string("no pointer device"));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The page's call brings no mouse event, so the pointer's current position on the screen
    // starts the drag; 1 is the primary button.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Json(nullptr);
  });
  shell.add_addon("window|internal_toggle_maximize", [](AddonCall& c) -> Reply {
    GtkWindow* w = TRY(target_window(c));
    // A window of fixed size is left as it is, and the page still gets a normal reply.
    if (!gtk_window_get_resizable(w)) return Json(nullptr);
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
    return Json(nullptr);
  });
}

void register_app_addons(Shell& shell, std::string name, std::string version, std::string identifier) {
  shell.add_addon("app|version", [version](AddonCall&) -> Reply { return Json(version); });
  shell.add_addon("app|name", [name](AddonCall&) -> Reply { return Json(name); });
  shell.add_addon("app|identifier", [identifier](AddonCall&) -> Reply { return Json(identifier); });
}

}  // namespace talvu::webview
