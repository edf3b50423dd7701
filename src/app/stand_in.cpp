/*
 * Checks port texts and builds the script that defines the chosen ports as one object on the
 * page's window.
 */
#include "app/stand_in.hpp"

#include <charconv>

namespace talvu::app {

std::optional<unsigned> stand_in_port(std::string_view text) {
  unsigned port = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  // from_chars accepts no sign or leading space and stops at the first non-digit, so "80a" fails
  // on ptr; "70000" parses but fails the range.
  if (text.empty() || ec != std::errc{} || ptr != end || port == 0 || port > 65535) return std::nullopt;
  return port;
}

std::optional<std::string> stand_in_settings_script(std::optional<unsigned> auth_port,
                                                    std::optional<unsigned> academy_port) {
  if (!auth_port && !academy_port) return std::nullopt;
  std::string fields;
  if (auth_port) fields += "authPort: " + std::to_string(*auth_port);
  // Ports 5001 and 5002 give "authPort: 5001, academyPort: 5002"; the comma appears only after an
  // auth port.
  if (academy_port) fields += (fields.empty() ? "" : ", ") + std::string("academyPort: ") + std::to_string(*academy_port);
  // Frozen and not writable, so later page code cannot move the addresses.
  return "Object.defineProperty(window, '__TALVU_STAND_IN__', {value: Object.freeze({" + fields +
         "}), writable: false, configurable: false});";
}

}  // namespace talvu::app
