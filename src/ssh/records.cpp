/*
 * Converts the connection records between their C++ form and the JSON exchanged with the page.
 * Settings travel both ways, through to_json and the JsonReader, so the key names and method texts
 * must agree on both sides. The view of a live connection is only written.
 */
#include "ssh/records.hpp"

#include "db/support.hpp"

namespace talvu::ssh {

const char* auth_method_text(AuthMethod method) {
  switch (method) {
    case AuthMethod::Key: return "key";
    case AuthMethod::Password: return "password";
    case AuthMethod::Agent: return "agent";
  }
  // Reached only by a value outside the enumerators, as the switch covers each of them.
  return "password";
}

// The inverse of auth_method_text. Matching is exact and case-sensitive, so "Key" gives nothing.
std::optional<AuthMethod> parse_auth_method(std::string_view text) {
  if (text == "key") return AuthMethod::Key;
  if (text == "password") return AuthMethod::Password;
  if (text == "agent") return AuthMethod::Agent;
  return std::nullopt;
}

const char* status_text(SshConnectionStatus status) {
  switch (status) {
    case SshConnectionStatus::Connected: return "connected";
    case SshConnectionStatus::Connecting: return "connecting";
    case SshConnectionStatus::Disconnected: return "disconnected";
    case SshConnectionStatus::Error: return "error";
  }
  return "error";
}

void to_json(Json& j, const SshConnectionConfig& c) {
  j = Json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["host"] = c.host;
  j["port"] = c.port;
  j["username"] = c.username;
  j["authMethod"] = auth_method_text(c.auth_method);
  // An absent path leaves its key out altogether, whereas the optional values of an active
  // connection are written as null.
  if (c.private_key_path) j["privateKeyPath"] = *c.private_key_path;
}

void to_json(Json& j, const SshActiveConnection& c) {
  j = Json::object();
  j["id"] = c.id;
  // The nested settings go through the overload above.
  j["config"] = c.config;
  j["status"] = status_text(c.status);
  j["remoteHome"] = c.remote_home ? Json(*c.remote_home) : Json(nullptr);
  j["connectedAt"] = c.connected_at ? Json(*c.connected_at) : Json(nullptr);
}

}  // namespace talvu::ssh

namespace talvu {

Result<ssh::AuthMethod> JsonReader<ssh::AuthMethod>::read(const json& j) {
  // The type is checked first, so the conversion below has a string to work on.
  if (!j.is_string()) return err(invalid_type(j, "variant identifier"));
  auto text = j.get<std::string>();
  if (auto method = ssh::parse_auth_method(text)) return *method;
  return err("unknown variant `" + text + "`, expected " + expected());
}

Result<ssh::SshConnectionConfig> JsonReader<ssh::SshConnectionConfig>::read(const json& j) {
  // The numbers passed to field() below are positions in this list, so "port" is 3. Reordering or
  // inserting a name means renumbering the reads.
  auto r = TRY(RecordReader::open(j, "SshConnectionConfig",
                                  {"id", "name", "host", "port", "username", "authMethod", "privateKeyPath"}));
  ssh::SshConnectionConfig c;
  c.id = TRY(r.field<std::string>(0));
  c.name = TRY(r.field<std::string>(1));
  c.host = TRY(r.field<std::string>(2));
  c.port = TRY(r.field<std::uint16_t>(3));
  c.username = TRY(r.field<std::string>(4));
  c.auth_method = TRY(r.field<ssh::AuthMethod>(5));
  c.private_key_path = TRY(r.field<std::optional<std::string>>(6));
  // The 7 is the number of names listed above and has to change with them.
  TRY(db::check_record_length(j, "SshConnectionConfig", 7));
  return c;
}

}  // namespace talvu
