/*
 * Declares the stored records, the functions that save, list and delete them on an open SQLite
 * handle, and the command registration built on those functions. A NewPortForward comes in from
 * JSON, save_port_forward completes it, and an SshPortForward goes back out through to_json.
 * Connections take their id from the caller, while forwards get theirs when saved.
 */
#pragma once

// Saved connections and port-forward rules in the project database. They never touch
// live connections or running forwards.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/error.hpp"
#include "ssh/records.hpp"

namespace talvu::ssh {

// save_connection fills this by position, so the field order is part of its code.
struct SavedSshConnection {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string auth_method;
  std::optional<std::string> private_key_path;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> last_connected;
  std::int64_t connect_count = 0;
};

// Also filled by position, in save_port_forward; connection_id holds the id of a
// SavedSshConnection.
struct SshPortForward {
  std::string id;
  std::string connection_id;
  std::uint16_t local_port = 0;
  std::string remote_host;
  std::uint16_t remote_port = 0;
  bool auto_start = false;
  std::int64_t created_at = 0;
};

// What a caller supplies for a new rule; id and creation time are added on saving.
struct NewPortForward {
  std::string connection_id;
  std::uint16_t local_port = 0;
  std::optional<std::string> remote_host;
  std::uint16_t remote_port = 0;
  std::optional<bool> auto_start;
};

void to_json(Json& j, const SavedSshConnection& c);
void to_json(Json& j, const SshPortForward& f);

TalvuResult<SavedSshConnection> save_connection(sqlite3* conn, const SshConnectionConfig& config);
// Rows that cannot be read are left out; a failure while stepping ends the list.
TalvuResult<std::vector<SavedSshConnection>> list_saved_connections(sqlite3* conn);
TalvuResult<Unit> delete_connection(sqlite3* conn, const std::string& id);
TalvuResult<SshPortForward> save_port_forward(sqlite3* conn, const NewPortForward& forward);
TalvuResult<std::vector<SshPortForward>> list_port_forwards(sqlite3* conn, const std::string& connection_id);
TalvuResult<Unit> delete_port_forward(sqlite3* conn, const std::string& id);

void register_saved_commands(CommandTable& table);

}  // namespace talvu::ssh

namespace talvu {

// Must be declared before any code that would instantiate JsonReader for this type.
template <>
struct JsonReader<ssh::NewPortForward> {
  static std::string expected() { return "struct NewPortForward"; }
  static Result<ssh::NewPortForward> read(const json& j);
};

}  // namespace talvu
