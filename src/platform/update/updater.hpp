#pragma once

// The updater: asks the update endpoint whether a newer version exists, downloads
// the offered executable with progress, verifies its minisign signature against the
// configured public key and replaces the installed executable with it.
//
// The update endpoint, requested with GET after "{{target}}" and
// "{{current_version}}" in its address are filled in, answers:
//   204 No Content            no update;
//   200 with a JSON object    {"version": "0.6.0",            semantic version, required
//                              "notes": "..." | null,         release notes, optional
//                              "pub_date": "..." | null,      publication date, optional
//                              "url": "https://...",          the new executable, required
//                              "signature": "..."}            the text of its .minisig file, required
// The artifact at "url" is the new executable itself. An answer whose version is
// not strictly newer than the running one is no update.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/update/minisign.hpp"
#include "platform/update/semver.hpp"

namespace talvu::update {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order until one answers
  std::string public_key;              // base64 of a minisign public-key file
  std::string current_version;         // the application version
  std::string target = "linux";
  std::filesystem::path executable;  // what an install replaces; empty: the running program
};

// `endpoint` replaces the endpoints and `public_key` the key, each only when given
// and not empty.
UpdaterSettings apply_overrides(UpdaterSettings settings, const char* endpoint, const char* public_key);

// The settings as the program uses them. Only a build made with the test-only
// option TALVU_UPDATE_TEST_OVERRIDES lets TALVU_UPDATE_ENDPOINT and
// TALVU_UPDATE_PUBKEY replace them (for runs against a local stand-in); otherwise
// they are returned as they are.
UpdaterSettings apply_environment(UpdaterSettings settings);

// Fills "{{target}}" and "{{current_version}}" in an endpoint address (query-escaped).
std::string expand_endpoint(std::string_view address, std::string_view target, std::string_view current_version);

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // minisign signature file text
};

// One endpoint address (already expanded). No offer when the endpoint has no update
// or offers a version that is not strictly newer than `current_version`.
Result<std::optional<UpdateOffer>> check(const std::string& endpoint, const std::string& current_version);
// Every configured endpoint in turn until one answers; the last error otherwise.
Result<std::optional<UpdateOffer>> check(const UpdaterSettings& settings);

struct DownloadStarted {
  std::optional<std::uint64_t> content_length;
};
struct DownloadProgress {
  std::size_t chunk_length;
};
struct DownloadFinished {};
using DownloadEvent = std::variant<DownloadStarted, DownloadProgress, DownloadFinished>;
using ProgressFn = std::function<void(const DownloadEvent&)>;

// Largest artifact accepted; a larger one is refused before it fills memory.
inline constexpr std::uint64_t kMaxArtifactBytes = 512ull << 20;

// Downloads `url` into memory: Started once the answer begins, Progress for each
// chunk, Finished when the whole body has arrived (not on failure).
Result<std::string> download(const std::string& url, const ProgressFn& progress);

// Bytes whose signature has been verified; only `verify_artifact` makes one, so
// nothing unverified can reach `install`.
class VerifiedArtifact {
 public:
  const std::string& bytes() const { return bytes_; }

 private:
  friend Result<VerifiedArtifact> verify_artifact(std::string bytes, std::string_view signature_text,
                                                  std::string_view public_key_setting);
  explicit VerifiedArtifact(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

Result<VerifiedArtifact> verify_artifact(std::string bytes, std::string_view signature_text,
                                         std::string_view public_key_setting);

// Replaces `target` atomically: the bytes go to a temporary file beside it, which
// takes the target's mode (0755 when there is no target yet), is flushed to disk and
// renamed over it; the folder is flushed too. On failure the target is untouched.
Status<> install(const VerifiedArtifact& artifact, const std::filesystem::path& target);

// The running program's executable (from /proc/self/exe).
Result<std::filesystem::path> current_executable();

}  // namespace talvu::update
