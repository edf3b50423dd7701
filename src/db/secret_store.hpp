#pragma once

#include <optional>
#include <string>

#include "core/error.hpp"

namespace talvu::db::secret_store {

// The desktop's secret store (Secret Service over D-Bus, through libsecret). One item
// per settings key, found again by that key alone. Failures (no store on the bus, a
// locked or refusing store) come back as errors; values never appear in them.

// Creates the key's item, or replaces the text of the existing one.
TalvuResult<Unit> store(const std::string& key, const std::string& value);
// The key's text, or nothing when the store holds no item for it.
TalvuResult<std::optional<std::string>> lookup(const std::string& key);

}  // namespace talvu::db::secret_store
