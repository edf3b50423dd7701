#pragma once

// The server host-key check against the user's OpenSSH known-hosts file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvu::ssh {

// The home directory of this subsystem: HOME, or "/root" when unset or not text.
std::string home_dir();
// "~/.ssh/known_hosts" under home_dir().
std::filesystem::path known_hosts_path();

// The name a server is recorded under: "host" for port 22, else "[host]:port"
// (host in lower case either way).
std::string host_form(std::string_view host, std::uint16_t port);

// "SHA256:" and the unpadded Base64 of the SHA-256 digest of the key blob.
std::string fingerprint_sha256(std::string_view key_blob);

// True when the comma-separated patterns of a known-hosts line (or one hashed name)
// select the host form: some plain or wildcard pattern matches and no negated one does.
bool host_patterns_match(std::string_view patterns, std::string_view host_form);

enum class HostKeyVerdict {
  Known,    // an unmarked line holds this very key
  Unknown,  // no unmarked line names the host: the key is to be added
  Changed,  // the host is known, but not by this key (another key, or only other types)
  Revoked,  // a line marked @revoked holds this key
};

// Looks a presented key up in the text of a known-hosts file.
HostKeyVerdict lookup_host_key(std::string_view file_text, std::string_view host_form, std::string_view key_type,
                               std::string_view key_blob);

// The line added for a new host, ending in a line feed.
std::string known_hosts_line(std::string_view host_form, std::string_view key_type, std::string_view key_blob);

struct HostKeyDecision {
  bool accepted = false;
  std::string refusal;  // set when refused
};

// Checks the key the server presented, adding it to the file when the host is new.
// Never takes a lock; touches nothing but the file and the log.
HostKeyDecision check_server_key(const std::filesystem::path& known_hosts, std::string_view host,
                                 std::uint16_t port, std::string_view key_type, std::string_view key_blob);

}  // namespace talvu::ssh
