#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"

namespace talvu::db {

namespace settings {

// Keys beginning with "supabase_" hold the page's sign-in session. Their values are
// credentials: they live in the desktop's secret store, never in the settings table.
bool is_secret_key(std::string_view key);

TalvuResult<std::optional<std::string>> get(sqlite3* conn, const std::string& key);
TalvuResult<Unit> set(sqlite3* conn, const std::string& key, const std::string& value);
// Every plain setting; secret-store keys are left out.
TalvuResult<std::map<std::string, std::string>> get_all(sqlite3* conn);

}  // namespace settings

void register_setting_commands(CommandTable& table);

}  // namespace talvu::db
