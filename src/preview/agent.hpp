#pragma once

// The developer-tools agent: the script the preview web view runs at the start of
// every page it loads. It relays the page's console calls, uncaught errors,
// unhandled rejections and fetch / XMLHttpRequest traffic to the developer-tools
// bridge, and gives the page scripts `__talvu_send` for their answers.

#include <cstdint>
#include <string>
#include <string_view>

namespace talvu::preview {

// The agent text for a bridge listening on 127.0.0.1:`port` that accepts `token`.
std::string agent_script(std::uint16_t port, std::string_view token);

}  // namespace talvu::preview
