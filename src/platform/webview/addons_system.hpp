#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/webview/shell.hpp"

namespace talvu::webview {

// shell|open (addresses matching the allowed pattern go to the desktop's default
// handler), shell|spawn, kill, stdin_write (no program is in scope), dialog|open
// (native file and folder picker), path|* (home and the other well-known folders),
// process|exit and process|restart.
void register_system_addons(Shell& shell);

// Deep links: "talvu://..." addresses given on the command line reach the page as
// the event "deep-link://new-url" once the main page has loaded, and stay readable
// through deep-link|get_current.
void register_deep_link_addons(Shell& shell, std::vector<std::string> schemes);

// A JSON key-value store per file, kept under the app's data folder.
void register_store_addons(Shell& shell, std::filesystem::path data_dir);

// Exposed for tests.
bool shell_open_allowed(const std::string& address);

}  // namespace talvu::webview
