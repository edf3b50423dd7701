#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace talvu::db {

// One step of the schema's history, applied once and recorded in `_migrations`.
struct Migration {
  std::uint32_t version;
  std::string_view name;
  std::string_view sql;  // a script of statements run as a whole
};

// The built-in list, in ascending version order.
std::span<const Migration> migrations();

}  // namespace talvu::db
