/*
 * Builds the menu bar of the "main" window and carries out whatever is chosen from it.
 * set_app_menu turns the submenu list into GTK widgets and ties a heap record to each item that
 * can be chosen; on activation on_menu_item unpacks that record and hands it to
 * activate_menu_item, which tells the stored handler first and then performs the built-in action.
 * The main window's widgets have to exist before set_app_menu runs, because the bar is packed into
 * its box.
 */
#include "platform/webview/menu.hpp"

#include <cctype>

#include "platform/webview/shell.hpp"

namespace talvu::webview {

const char* standard_item_id(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::About: return "about";
    case MenuItemKind::Hide: return "hide";
    case MenuItemKind::HideOthers: return "hide-others";
    case MenuItemKind::ShowAll: return "show-all";
    case MenuItemKind::Quit: return "quit";
    case MenuItemKind::Undo: return "undo";
    case MenuItemKind::Redo: return "redo";
    case MenuItemKind::Cut: return "cut";
    case MenuItemKind::Copy: return "copy";
    case MenuItemKind::Paste: return "paste";
    case MenuItemKind::SelectAll: return "select-all";
    // Normal and Separator end here: the first brings its own id, the second never reaches the
    // handler.
    default: return "";
  }
}

// Peels modifiers off the front until no separator is left, and what remains is the key:
// "CmdOrCtrl+Shift+S" gives "<Control><Shift>s". An empty input comes back empty.
std::string gtk_accelerator(const std::string& accelerator) {
  std::string out;
  std::string rest = accelerator;
  while (true) {
    // Starting at index 1 keeps the piece before the separator from ever being empty.
    auto plus = rest.find('+', 1);
    if (plus == std::string::npos) break;
    std::string mod = rest.substr(0, plus);
    rest = rest.substr(plus + 1);
    // Names are matched with exact case, and one unknown modifier rejects the whole accelerator
    // rather than binding a different shortcut.
    if (mod == "CmdOrCtrl" || mod == "CommandOrControl" || mod == "Ctrl" || mod == "Control") out += "<Control>";
    else if (mod == "Shift") out += "<Shift>";
    else if (mod == "Alt" || mod == "Option") out += "<Alt>";
    else if (mod == "Super" || mod == "Cmd" || mod == "Command") out += "<Super>";
    else return {};
  }
  // GTK's parser looks keys up by name, so punctuation has to be spelled out.
  if (rest == ",") return out + "comma";
  if (rest == ".") return out + "period";
  // The cast matters because tolower is undefined for negative char values.
  if (rest.size() == 1) return out + static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
  return out + rest;
}

namespace {

// Carries its own copy of the id, since the submenu list need not outlive set_app_menu.
struct MenuItemData {
  Shell* shell;
  MenuItemKind kind;
  std::string id;
};

const char* standard_label(MenuItemKind kind, const std::string& product) {
  // Keeps the composed text alive after the return; the pointer holds only until the next About
  // call, which suffices because GTK copies the label.
  static std::string about;
  switch (kind) {
    case MenuItemKind::About: about = "About " + product; return about.c_str();
    case MenuItemKind::Hide: return "Hide";
    case MenuItemKind::HideOthers: return "Hide Others";
    case MenuItemKind::ShowAll: return "Show All";
    case MenuItemKind::Quit: return "Quit";
    case MenuItemKind::Undo: return "Undo";
    case MenuItemKind::Redo: return "Redo";
    case MenuItemKind::Cut: return "Cut";
    case MenuItemKind::Copy: return "Copy";
    case MenuItemKind::Paste: return "Paste";
    case MenuItemKind::SelectAll: return "Select All";
    default: return "";
  }
}

}  // namespace

void Shell::set_app_menu(const std::vector<Submenu>& menu, MenuHandler handler) {
  // Stored before the window lookup, so the handler is replaced even when there is no main window.
  menu_handler_ = std::move(handler);
  Window* main = nullptr;
  for (const auto& w : windows_)
    if (w->label == "main") main = w.get();
  if (!main) return;
  // Destroying the old bar also destroys its items, and their records with them.
  if (main->menubar) gtk_widget_destroy(main->menubar);
  // Created and attached once, then reused by later menus.
  if (!accel_group_) {
    accel_group_ = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(main->gtk_window), accel_group_);
  }
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& sub : menu) {
    GtkWidget* top = gtk_menu_item_new_with_label(sub.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accel_group_);
    for (const auto& item : sub.items) {
      if (item.kind == MenuItemKind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        continue;
      }
      bool normal = item.kind == MenuItemKind::Normal;
      GtkWidget* mi = gtk_menu_item_new_with_label(normal ? item.label.c_str()
                                                          : standard_label(item.kind, config_.product_name));
      std::string id = normal ? item.id : standard_item_id(item.kind);
      auto* data = new MenuItemData{this, item.kind, id};
      // The closure owns the record and deletes it when the signal connection goes away.
      g_signal_connect_data(mi, "activate", G_CALLBACK(on_menu_item), data,
                            [](gpointer d, GClosure*) { delete static_cast<MenuItemData*>(d); }, GConnectFlags(0));
      // Only normal items get key bindings: Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+A and Ctrl+Z
      // must reach the page first (a terminal needs Ctrl+C).
      std::string accel = normal ? gtk_accelerator(item.accelerator) : std::string();
      if (!accel.empty()) {
        // Stays 0 when GTK cannot parse the text; the item then works without a shortcut.
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accel.c_str(), &key, &mods);
        if (key) gtk_widget_add_accelerator(mi, "activate", accel_group_, key, mods, GTK_ACCEL_VISIBLE);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), mi);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // create_window packs the page from the end of the box, so a bar added later still lands above
  // it.
  gtk_box_pack_start(GTK_BOX(main->box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  main->menubar = bar;
}

void Shell::on_menu_item(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<MenuItemData*>(data);
  d->shell->activate_menu_item(d->kind, d->id);
}

void Shell::activate_menu_item(MenuItemKind kind, const std::string& id) {
  // Runs before the built-in action, so for Quit the handler hears "quit" while the main loop is
  // still running.
  if (menu_handler_) menu_handler_(id);
  // The Edit items act on the web view that has the focus.
  WebKitWebView* focused = nullptr;
  for (const auto& w : windows_)
    if (w->gtk_window && gtk_window_is_active(GTK_WINDOW(w->gtk_window))) focused = w->view;
  // Also reached when the active window is one the shell paints itself, which has no view.
  if (!focused) focused = view("main");
  auto editing = [&](const char* command) {
    if (focused) webkit_web_view_execute_editing_command(focused, command);
  };
  switch (kind) {
    case MenuItemKind::About: {
      GtkWidget* dialog = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), config_.product_name.c_str());
      gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), config_.app_version.c_str());
      if (GtkWindow* parent = window("main")) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
      // The parent is read and given the focus before the dialog is destroyed, as the link to it
      // goes with the dialog.
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer) {
                         if (GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(d)))
                           focus_when_mapped(GTK_WIDGET(parent));
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       nullptr);
      gtk_widget_show(dialog);
      focus_when_mapped(dialog);
      break;
    }
    case MenuItemKind::Hide:
      // Hidden, not destroyed: on_window_destroy does not run, and Show All can bring the window
      // back.
      if (GtkWindow* w = window("main")) gtk_widget_hide(GTK_WIDGET(w));
      break;
    case MenuItemKind::HideOthers: break;  // a Linux desktop offers no such action
    case MenuItemKind::ShowAll:
      for (const auto& w : windows_)
        if (w->gtk_window) gtk_widget_show(w->gtk_window);
      break;
    // This is Shell::exit, not the C function: it ends the main loop and run() returns 0.
    case MenuItemKind::Quit: exit(0); break;
    case MenuItemKind::Undo: editing(WEBKIT_EDITING_COMMAND_UNDO); break;
    case MenuItemKind::Redo: editing(WEBKIT_EDITING_COMMAND_REDO); break;
    case MenuItemKind::Cut: editing(WEBKIT_EDITING_COMMAND_CUT); break;
    case MenuItemKind::Copy: editing(WEBKIT_EDITING_COMMAND_COPY); break;
    case MenuItemKind::Paste: editing(WEBKIT_EDITING_COMMAND_PASTE); break;
    case MenuItemKind::SelectAll: editing(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    default: break;
  }
}

}  // namespace talvu::webview
