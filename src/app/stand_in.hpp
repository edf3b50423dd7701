#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvu::app {

// Builds that talk to the loopback stand-ins of the hosted services (tests and the
// local start command) pick the stand-ins' ports per run, so that two runs on one
// machine do not fight over one port. The ports reach the page through a script
// injected before its own; a build for real services has no such script.

/** The environment variable naming the sign-in stand-in's port. */
inline constexpr const char* kAuthStandInPortVar = "TALVU_AUTH_STUB_PORT";
/** The environment variable naming the learning service stand-in's port. */
inline constexpr const char* kAcademyStandInPortVar = "TALVU_ACADEMY_STUB_PORT";

/** `text` as a port number (1 to 65535, digits only), or nothing. */
std::optional<unsigned> stand_in_port(std::string_view text);

/**
 * The page script handing the given ports to the page, or nothing when neither is
 * given. A port not given leaves the page's built-in one.
 */
std::optional<std::string> stand_in_settings_script(std::optional<unsigned> auth_port,
                                                    std::optional<unsigned> academy_port = std::nullopt);

}  // namespace talvu::app
