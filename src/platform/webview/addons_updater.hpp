#pragma once

#include "platform/update/updater.hpp"
#include "platform/webview/shell.hpp"

namespace talvu::webview {

// The updater operations the pages call: "updater|check", "updater|download",
// "updater|install" and "updater|download_and_install". Each runs on the runtime
// and answers when done; download progress goes out as "updater://progress".
// TALVU_UPDATE_ENDPOINT and TALVU_UPDATE_PUBKEY, when set, replace the endpoint and
// the public key of `settings` (for tests against a local stand-in).
void register_updater_addons(Shell& shell, update::UpdaterSettings settings);

}  // namespace talvu::webview
