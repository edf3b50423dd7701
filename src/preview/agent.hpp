#pragma once

// The developer-tools agent: the script the preview web view runs at the start of
// every page it loads. It relays the page's console calls, uncaught errors,
// unhandled rejections and fetch / XMLHttpRequest traffic to the developer-tools
// bridge. Beside it, in a script world of its own, the tools' channel gives the page
// scripts `__talvu_send` for their answers.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvu::preview {

// The agent text for a bridge listening on 127.0.0.1:`port` that accepts `token`.
std::string agent_script(std::uint16_t port, std::string_view token);
// The tools' channel, for the isolated script world the page scripts run in.
std::string tools_channel_script(std::uint16_t port, std::string_view tools_token);

}  // namespace talvu::preview
