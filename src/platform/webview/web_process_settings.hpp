#pragma once
// What the app hands its addon in the engine's web processes
// (web_process_addon.cpp): a dictionary of GVariants under these keys.
#include <cstdint>

namespace talvu::webview::web_process {

// How long a page of memory that the engine's allocator freed stays with the web
// process before it goes back to the system, in milliseconds ("t"). Longer values
// than the bound are ignored.
inline constexpr const char* kFreePageDelayKey = "free-page-delay-ms";
inline constexpr std::uint64_t kFreePageDelayMaxMs = 60 * 1000;

}  // namespace talvu::webview::web_process
