/*
 * Decides whether a server's key is accepted by comparing it with the text of an OpenSSH
 * known-hosts file. check_server_key reads the whole file, has lookup_host_key judge it line by
 * line, then turns the verdict into an acceptance, a refusal, or an append followed by an
 * acceptance. Matching and formatting work on text alone; the disk is touched just by the read and
 * append helpers. No state is kept between calls, so a check sees the file as it stands at that
 * moment.
 */
#include "platform/system/error.hpp"
#include "platform/text/base64.hpp"
#include "platform/text/text.hpp"
#include "ssh/known_hosts.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/error.hpp"
#include "platform/log/log.hpp"
#include "platform/system/fd.hpp"
#include "platform/pty/utf8_decoder.hpp"

namespace talvu::ssh {

namespace {

constexpr std::string_view kTarget = "talvu::ssh";

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "*" matches any run of characters, "?" exactly one.
bool glob_match(std::string_view pattern, std::string_view text) {
  // star marks the last "*" met and resume the text position where its run ends. On a mismatch
  // that run grows by one character and matching restarts behind the star. With "*.b" and "a.c.b",
  // the first dot matches but "c" is not "b", so the run grows to "a.c" and the second dot leads
  // to a match.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may match nothing; anything else left over means the text ended before the
  // pattern did.
  return p == pattern.size();
}

// "|1|salt|hmac": the HMAC-SHA1 of the host form keyed by the salt.
bool hashed_match(std::string_view entry, std::string_view host_form) {
  // The caller has already checked for the three-character prefix, so this cut stays within the
  // entry.
  auto rest = entry.substr(3);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = text::base64_decode(rest.substr(0, bar));
  auto expected = text::base64_decode(rest.substr(bar + 1));
  // An HMAC-SHA1 is 20 bytes long, so an entry of another length cannot match.
  if (!salt || salt->empty() || !expected || expected->size() != 20) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
            reinterpret_cast<const unsigned char*>(host_form.data()), host_form.size(), digest, &len))
    return false;
  // The length is compared first, which keeps the constant-time comparison within both buffers.
  return len == expected->size() && CRYPTO_memcmp(digest, expected->data(), len) == 0;
}

// The fields are views into the caller's text and are valid only as long as that text lives. Runs
// of blanks count as one separator, and blanks at either end give no empty field.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && text::is_valid_utf8(home)) return home;
  return "/root";
}

std::filesystem::path known_hosts_path() { return std::filesystem::path(home_dir()) / ".ssh" / "known_hosts"; }

// The port is part of the name, so a plain entry "example.com" does not cover port 2222 of that
// host, which is looked up as "[example.com]:2222".
std::string host_form(std::string_view host, std::uint16_t port) {
  if (port == 22) return lower(host);
  return "[" + lower(host) + "]:" + std::to_string(port);
}

std::string fingerprint_sha256(std::string_view key_blob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(key_blob.data(), key_blob.size(), digest, &len, EVP_sha256(), nullptr);
  // The 32 digest bytes encode to 44 characters, the last of them "=", so 43 remain once the
  // padding is stripped.
  std::string b64 = text::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), len));
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return "SHA256:" + b64;
}

bool host_patterns_match(std::string_view patterns, std::string_view host_form) {
  // A hashed name takes up the whole field, so it is not split at commas. The host form is hashed
  // as passed and must already be in lower case, as host_form() returns it.
  if (patterns.starts_with("|1|")) return hashed_match(patterns, host_form);
  std::string host = lower(host_form);
  bool positive = false;
  std::size_t start = 0;
  // The bound includes the size itself: after a trailing comma, start equals the size, the last
  // piece is empty, and the loop ends through the break.
  while (start <= patterns.size()) {
    auto comma = patterns.find(',', start);
    auto pattern = patterns.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    bool negated = pattern.starts_with("!");
    if (negated) pattern.remove_prefix(1);
    if (!pattern.empty() && glob_match(lower(pattern), host)) {
      // A negated match settles the result whatever the order: "*.lan,!old.lan" does not select
      // old.lan, although the first pattern matched it.
      if (negated) return false;
      positive = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return positive;
}

HostKeyVerdict lookup_host_key(std::string_view file_text, std::string_view host_form, std::string_view key_type,
                               std::string_view key_blob) {
  bool known_host = false;
  bool known_key = false;
  bool revoked = false;
  std::size_t pos = 0;
  while (pos < file_text.size()) {
    auto nl = file_text.find('\n', pos);
    auto line = file_text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Moving on before the line is examined lets each continue below go straight to the next line.
    pos = nl == std::string_view::npos ? file_text.size() : nl + 1;
    // With CRLF line ends the carriage return would otherwise stick to the last field, which may
    // be the key itself.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fields = split_fields(line);
    if (fields.empty() || fields[0].starts_with("#")) continue;
    std::size_t at = 0;
    bool revoked_line = false;
    if (fields[0].starts_with("@")) {
      if (fields[0] != "@revoked") continue;  // @cert-authority and unknown markers do not vouch for keys
      revoked_line = true;
      at = 1;
    }
    // A usable line has patterns, key type and key, so three fields, or four behind a marker.
    // Shorter lines are skipped.
    if (fields.size() < at + 3) continue;
    if (!host_patterns_match(fields[at], host_form)) continue;
    // Keys are compared as decoded bytes. A failed decode is an empty optional and never equals
    // the presented key.
    bool same_key =
        fields[at + 1] == key_type && text::base64_decode(fields[at + 2]) == std::optional<std::string>(key_blob);
    // A revoked line does not make the host known: a host named only on such lines, with a
    // different key, still comes out as Unknown.
    if (revoked_line) {
      revoked = revoked || same_key;
      continue;
    }
    known_host = true;
    known_key = known_key || same_key;
  }
  // The verdict waits for the end of the file, so line order is irrelevant: a revocation beats a
  // matching line above or below it, and one matching key is enough among several recorded for the
  // host.
  if (revoked) return HostKeyVerdict::Revoked;
  if (known_key) return HostKeyVerdict::Known;
  if (known_host) return HostKeyVerdict::Changed;
  return HostKeyVerdict::Unknown;
}

std::string known_hosts_line(std::string_view host_form, std::string_view key_type, std::string_view key_blob) {
  std::string line(host_form);
  line += ' ';
  line += key_type;
  line += ' ';
  line += text::base64_encode(key_blob);
  line += '\n';
  return line;
}

namespace {

// The whole file, nothing for a missing file, or the errno of a failed read.
Result<std::string, int> read_known_hosts(const std::filesystem::path& path) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file reads as empty text, so the host comes out as Unknown and the append then
    // creates the file.
    if (errno == ENOENT || errno == ENOTDIR) return std::string();  // no such file
    return Err{errno};
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Appends the line with one write; the error text on failure.
std::optional<std::string> append_line(const std::filesystem::path& path, const std::string& existing,
                                       std::string line) {
  auto dir = path.parent_path();
  // Only the last directory level is created, and one that already exists is the normal case.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sys::os_error_text(errno);
  // O_APPEND puts the line at the end of the file even if another process has added to it since it
  // was read.
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return sys::os_error_text(errno);
  // Without this the new entry would be glued to an unfinished last line and spoil both.
  if (!existing.empty() && existing.back() != '\n') line.insert(line.begin(), '\n');
  ssize_t n;
  do {
    n = ::write(fd.get(), line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return sys::os_error_text(errno);
  if (static_cast<std::size_t>(n) != line.size()) return std::string("short write");
  return std::nullopt;
}

}  // namespace

HostKeyDecision check_server_key(const std::filesystem::path& known_hosts, std::string_view host,
                                 std::uint16_t port, std::string_view key_type, std::string_view key_blob) {
  const std::string form = host_form(host, port);
  const std::string fingerprint = fingerprint_sha256(key_blob);
  auto text = read_known_hosts(known_hosts);
  // An unreadable file refuses the key, because a changed or revoked one could not be noticed.
  if (!text.ok())
    return {false, "Cannot read known hosts file " + known_hosts.string() + ": " + sys::os_error_text(text.error())};
  switch (lookup_host_key(*text, form, key_type, key_blob)) {
    case HostKeyVerdict::Known:
      return {true, {}};
    case HostKeyVerdict::Changed:
    case HostKeyVerdict::Revoked:
      log::warn(kTarget, "SSH host key for " + form + " does not match the known hosts file (fingerprint: " +
                             fingerprint + ")");
      return {false, "Host key verification failed for " + form};
    case HostKeyVerdict::Unknown:
      break;
  }
  // Reached only for Unknown. A failed append is logged and the key still accepted, so the host
  // stays unrecorded and its next check may end here again.
  if (auto failure = append_line(known_hosts, *text, known_hosts_line(form, key_type, key_blob))) {
    log::warn(kTarget, "Failed to add SSH host key for " + form + " to the known hosts file: " + *failure);
  } else {
    log::warn(kTarget, "Added SSH host key for " + form + " to the known hosts file (fingerprint: " + fingerprint +
                           ")");
  }
  return {true, {}};
}

}  // namespace talvu::ssh
