#include "app/stand_in.hpp"

#include <charconv>

namespace talvu::app {

std::optional<std::string> stand_in_settings_script(std::string_view port_text) {
  unsigned port = 0;
  const char* end = port_text.data() + port_text.size();
  auto [ptr, ec] = std::from_chars(port_text.data(), end, port);
  if (port_text.empty() || ec != std::errc{} || ptr != end || port == 0 || port > 65535) return std::nullopt;
  // Frozen and not writable, so later page code cannot move the address.
  return "Object.defineProperty(window, '__TALVU_STAND_IN__', {value: Object.freeze({authPort: " +
         std::to_string(port) + "}), writable: false, configurable: false});";
}

}  // namespace talvu::app
