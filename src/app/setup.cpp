/*
 * Finishes start-up on a shell that already exists: the updater and deep-link add-ons get their
 * settings from the context, then the menu is installed. A menu choice comes back as an item id,
 * which the handler logs and may forward to the page as an event with a null payload. The ids
 * given to the items must match the ones the handler compares.
 */
#include "app/setup.hpp"

#include "platform/log/log.hpp"
#include "platform/webview/addons_system.hpp"
#include "update/addons.hpp"

namespace talvu::app {

using webview::MenuItem;
using webview::MenuItemKind;

void handle_menu_event(EventSink& app, const std::string& id) {
  log::info("talvu", "Menu event: " + id);
  // Any other id ends here, having only been logged.
  if (id == "settings") app.emit("menu://settings", Json(nullptr));
  else if (id == "check-updates") app.emit("menu://check-updates", Json(nullptr));
}

void setup_app(webview::Shell& shell, const config::AppContext& context) {
  update::register_updater_addons(shell, update::UpdaterSettings{
                                               .endpoints = context.updater.endpoints,
                                               .public_key = context.updater.public_key,
                                               .current_version = context.version,
                                           });
  // Process exit and restart are registered with the other system add-ons.
  webview::register_deep_link_addons(shell, context.deep_link_schemes);

  MenuItem settings{MenuItemKind::Normal, "settings", "Settings...", "CmdOrCtrl+,"};
  MenuItem check_updates{MenuItemKind::Normal, "check-updates", "Check for Updates...", ""};
  MenuItem separator{MenuItemKind::Separator};
  std::vector<webview::Submenu> menu = {
      {context.product_name,
       {{MenuItemKind::About}, separator, check_updates, separator, settings, separator, {MenuItemKind::Hide},
        {MenuItemKind::HideOthers}, {MenuItemKind::ShowAll}, separator, {MenuItemKind::Quit}}},
      {"Edit",
       {{MenuItemKind::Undo}, {MenuItemKind::Redo}, separator, {MenuItemKind::Cut}, {MenuItemKind::Copy},
        {MenuItemKind::Paste}, {MenuItemKind::SelectAll}}},
  };
  // The handler runs after this function has returned, so it keeps the shell's address and the
  // shell must outlive the menu; run() holds it until the process exits.
  webview::Shell* s = &shell;
  shell.set_app_menu(menu, [s](const std::string& id) { handle_menu_event(*s, id); });
}

}  // namespace talvu::app
