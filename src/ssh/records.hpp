#pragma once

// The records that describe an SSH connection as the page sees it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace talvu::ssh {

enum class AuthMethod { Key, Password, Agent };

const char* auth_method_text(AuthMethod method);
std::optional<AuthMethod> parse_auth_method(std::string_view text);

// The connection settings the page sends. It never carries a password.
struct SshConnectionConfig {
  std::string id;
  std::string name;
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod auth_method = AuthMethod::Password;
  std::optional<std::string> private_key_path;
};

enum class SshConnectionStatus { Connected, Connecting, Disconnected, Error };

const char* status_text(SshConnectionStatus status);

// The reply view of a live connection.
struct SshActiveConnection {
  std::string id;
  SshConnectionConfig config;
  SshConnectionStatus status = SshConnectionStatus::Connected;
  std::optional<std::string> remote_home;
  std::optional<std::int64_t> connected_at;
};

void to_json(Json& j, const SshConnectionConfig& c);
void to_json(Json& j, const SshActiveConnection& c);

}  // namespace talvu::ssh

namespace talvu {

template <>
struct JsonReader<ssh::AuthMethod> {
  static std::string expected() { return "one of `key`, `password`, `agent`"; }
  static Result<ssh::AuthMethod> read(const json& j);
};

template <>
struct JsonReader<ssh::SshConnectionConfig> {
  static std::string expected() { return "struct SshConnectionConfig"; }
  static Result<ssh::SshConnectionConfig> read(const json& j);
};

}  // namespace talvu
