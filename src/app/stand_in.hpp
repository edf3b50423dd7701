#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvu::app {

// Builds that talk to the loopback stand-ins of the hosted services (tests and the
// local start command) pick the stand-ins' ports per run, so that two runs on one
// machine do not fight over one port. The port reaches the page through a script
// injected before its own; a build for real services has no such script.

/** The environment variable naming the sign-in stand-in's port. */
inline constexpr const char* kAuthStandInPortVar = "TALVU_AUTH_STUB_PORT";

/** The page script handing `port_text` to the page, or nothing when it is not a port number. */
std::optional<std::string> stand_in_settings_script(std::string_view port_text);

}  // namespace talvu::app
