#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/command.hpp"

namespace talvu {

// The user's preferred locale as a language tag ("de-DE"), from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG in that order; "en" when none is set. `getenv` is injectable
// for tests.
std::string os_locale(const std::function<std::optional<std::string>(const char*)>& getenv);
std::string os_locale();

void register_locale_commands(CommandTable& table);

}  // namespace talvu
