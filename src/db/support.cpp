/*
 * Reads the clock, makes identifiers and checks array lengths, keeping no state between calls.
 */
#include "db/support.hpp"

#include <uuid/uuid.h>

#include <chrono>

namespace talvu::db {

std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string new_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  // Room for 36 characters and the terminating zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

Result<Unit> check_record_length(const json& j, std::string_view name, std::size_t fields) {
  // Only a short array fails: objects and surplus elements pass.
  if (j.is_array() && j.size() < fields)
    return err("invalid length " + std::to_string(j.size()) + ", expected struct " + std::string(name) + " with " +
               std::to_string(fields) + " elements");
  return Unit{};
}

}  // namespace talvu::db
