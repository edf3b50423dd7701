#pragma once

#include "platform/update/updater.hpp"
#include "platform/webview/shell.hpp"

namespace talvu::update {

// The updater operations the pages call: "updater|check", "updater|download",
// "updater|install" and "updater|download_and_install". Each runs on the runtime
// and answers when done; download progress goes out as "updater://progress".
// The endpoint and the public key are the build's settings (see apply_environment
// for the test-only exception).
void register_updater_addons(webview::Shell& shell, UpdaterSettings settings);

}  // namespace talvu::update
