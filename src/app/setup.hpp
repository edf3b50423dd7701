#pragma once

#include <string>

#include "config/app_config.hpp"
#include "platform/webview/shell.hpp"

namespace talvu::app {

// Runs once on the main thread after the windows exist: the add-ons that need the
// running application (updates, process exit and restart, deep links), then the
// application menu and its handler.
void setup_app(webview::Shell& shell, const config::AppContext& context);

// Logs every menu choice and turns the two program items into page events.
void handle_menu_event(EventSink& app, const std::string& id);

}  // namespace talvu::app
