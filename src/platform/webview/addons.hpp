#pragma once

#include "platform/webview/shell.hpp"

namespace talvu::webview {

// The window and application operations the pages call ("window|show",
// "window|get_all_windows", ...). Each acts on the calling page's window unless
// the arguments name another by `label`.
void register_window_addons(Shell& shell);
void register_app_addons(Shell& shell, std::string name, std::string version, std::string identifier);

}  // namespace talvu::webview
