/*
 * Carries an update from the question to the endpoint through to the replaced executable. check
 * asks for an offer and compares its version with the running one, download fetches the offered
 * bytes into memory, verify_artifact turns them into a VerifiedArtifact, and install accepts
 * nothing else. Both kinds of request start from new_request, which sets the shared curl limits,
 * and both abort an oversized body by returning 0 from the write callback. Failures come back as
 * error results whose text says which step failed.
 */
#include "platform/update/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/json.hpp"
#include "platform/log/log.hpp"
#include "platform/system/atomic_file.hpp"
#include "platform/system/error.hpp"

namespace talvu::update {

namespace {

constexpr const char* kLog = "talvu::updater";
constexpr std::size_t kMaxCheckAnswer = 1 << 20;

// Global curl setup must not run twice at once, so concurrent first requests wait here until one
// of them has done it.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle new_request(const std::string& url) {
  curl_init_once();
  CurlHandle c(curl_easy_init());
  if (!c) return c;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own protocol list; without it an answer could lead to a scheme the first
  // address may not use.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Limits connecting only. The length of a whole transfer is left open here because a large
  // download may rightly take long; check adds its own total limit.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // A stalled transfer (under 1 byte/s for a minute) is given up.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "talvu-updater");
  return c;
}

std::string transfer_error(CURLcode rc, const char* errbuf) {
  // The buffer holds curl's specific message for this transfer, but it can stay empty, and then
  // the general text for the code is used.
  std::string detail = errbuf && *errbuf ? errbuf : curl_easy_strerror(rc);
  return detail;
}

Result<std::string> string_field(const json& j, const char* name, bool required) {
  auto it = j.find(name);
  // A null value counts as missing. A value of another type is an error even when the field is not
  // required.
  if (it == j.end() || it->is_null()) {
    if (required) return err(std::string("update answer lacks `") + name + "`");
    return std::string();
  }
  if (!it->is_string()) return err(std::string("update answer field `") + name + "` is not a string");
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const json& j, const char* name) {
  auto it = j.find(name);
  // Unlike string_field, a wrong type is treated as absent, so malformed notes or dates do not
  // block an update.
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Escapes every byte outside letters, digits and "-._~". The '+' of a version matters most:
// "1.0.0+5" becomes "1.0.0%2B5", since a bare '+' in a query is often read as a space.
std::string query_escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void replace_all(std::string& s, std::string_view what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder
  // cannot loop forever.
  for (std::size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size())
    s.replace(pos, what.size(), with);
}

}  // namespace

UpdaterSettings apply_overrides(UpdaterSettings settings, const char* endpoint, const char* public_key) {
  // One override address replaces the whole list, so none of the configured endpoints remains as a
  // fallback.
  if (endpoint && *endpoint) settings.endpoints = {endpoint};
  if (public_key && *public_key) settings.public_key = public_key;
  return settings;
}

std::string expand_endpoint(std::string_view address, std::string_view target, std::string_view current_version) {
  std::string s(address);
  // The escaped target contains no braces, so it cannot bring in a placeholder for the next
  // replacement to fill.
  replace_all(s, "{{target}}", query_escape(target));
  replace_all(s, "{{current_version}}", query_escape(current_version));
  return s;
}

Result<std::optional<UpdateOffer>> check(const std::string& endpoint, const std::string& current_version) {
  // Parsed before any request, so an unreadable own version fails without network traffic.
  auto current = Version::parse(current_version);
  if (!current) return err("current version: " + current.error());

  CurlHandle c = new_request(endpoint);
  if (!c) return err(std::string("could not start a request"));
  std::string body;
  bool too_large = false;
  struct Sink {
    std::string* body;
    bool* too_large;
  } sink{&body, &too_large};
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
  // Covers the whole exchange, redirects included, so one slow endpoint delays the next by at most
  // a minute.
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
    auto* s = static_cast<Sink*>(user);
    if (s->body->size() + size * n > kMaxCheckAnswer) {
      *s->too_large = true;
      // Taking fewer bytes than offered makes curl abort with a write error; the flag set above
      // records the real cause.
      return 0;
    }
    s->body->append(data, size * n);
    return size * n;
  });
  struct curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(c.get());
  // curl does not copy the header list, so it must live until the transfer has ended.
  curl_slist_free_all(headers);
  // Must come before the rc test, because the abort also leaves rc as an error and would be
  // reported as an unreachable endpoint.
  if (too_large) return err(std::string("update endpoint answer is too large"));
  if (rc != CURLE_OK) return err("update endpoint could not be reached: " + transfer_error(rc, errbuf));
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 204) return std::optional<UpdateOffer>();
  if (status != 200) return err("update endpoint answered status " + std::to_string(status));

  // With exceptions off, malformed text gives a discarded value, which the next line turns into an
  // error.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return err(std::string("update endpoint answer is not a JSON object"));
  UpdateOffer offer;
  offer.version = TRY(string_field(j, "version", true));
  offer.url = TRY(string_field(j, "url", true));
  offer.signature = TRY(string_field(j, "signature", true));
  offer.notes = optional_text(j, "notes");
  offer.pub_date = optional_text(j, "pub_date");
  offer.current_version = current_version;
  auto offered = Version::parse(offer.version);
  if (!offered) return err("update answer: " + offered.error());
  // Equal precedence is no update either: 1.0.0+2 is not offered to a program running 1.0.0+1.
  if (!(*offered > *current)) {
    log::debug(kLog, "endpoint offers " + offer.version + ", not newer than " + current_version);
    return std::optional<UpdateOffer>();
  }
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<std::optional<UpdateOffer>> check(const UpdaterSettings& settings) {
  if (settings.endpoints.empty()) return err(std::string("no update endpoint is configured"));
  std::string last_error;
  for (const auto& address : settings.endpoints) {
    auto r = check(expand_endpoint(address, settings.target, settings.current_version), settings.current_version);
    // This tests for an answer, not for an offer: an endpoint that reports no update also ends the
    // loop. Only an error moves on to the next address.
    if (r) return r;
    last_error = std::move(r).error();
    log::warn(kLog, "update check failed: " + last_error);
  }
  return err(last_error);
}

namespace {

// Shared between download and its write callback for one transfer. The progress pointer is
// borrowed from the caller of download, and failure holds the reason for an abort that curl itself
// would report only as a write error.
struct DownloadState {
  CURL* handle = nullptr;
  const ProgressFn* progress = nullptr;
  std::string body;
  bool started = false;
  std::string failure;
};

// The start is decided by the first body bytes of the final answer (the bodies of
// redirects never reach the write callback), or after the transfer for an empty body.
bool begin_body(DownloadState& s) {
  // Later chunks pass straight through. A failed first call aborts the transfer, so it is not
  // followed by further chunks.
  if (s.started) return true;
  s.started = true;
  long status = 0;
  curl_easy_getinfo(s.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    s.failure = "update download answered status " + std::to_string(status);
    return false;
  }
  // curl reports -1 when the length is unknown; the Started event then carries no length.
  curl_off_t length = -1;
  curl_easy_getinfo(s.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  DownloadStarted ev;
  if (length >= 0) {
    // Checked before the reserve below, so an announced length cannot cause an allocation beyond
    // the limit.
    if (static_cast<std::uint64_t>(length) > kMaxArtifactBytes) {
      s.failure = "update is too large";
      return false;
    }
    ev.content_length = static_cast<std::uint64_t>(length);
    s.body.reserve(static_cast<std::size_t>(length));
  }
  if (*s.progress) (*s.progress)(ev);
  return true;
}

size_t on_download_bytes(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadState*>(user);
  std::size_t len = size * n;
  if (!begin_body(*s)) return 0;
  // The running total is checked as well, since the answer may have announced no length.
  if (s->body.size() + len > kMaxArtifactBytes) {
    s->failure = "update is too large";
    return 0;
  }
  s->body.append(data, len);
  if (len > 0 && *s->progress) (*s->progress)(DownloadProgress{len});
  return len;
}

}  // namespace

Result<std::string> download(const std::string& url, const ProgressFn& progress) {
  CurlHandle c = new_request(url);
  if (!c) return err(std::string("could not start a request"));
  DownloadState st;
  st.handle = c.get();
  st.progress = &progress;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_download_bytes);
  CURLcode rc = curl_easy_perform(c.get());
  // The recorded reason comes first, because after an abort rc holds only a generic write error.
  if (!st.failure.empty()) return err(st.failure);
  if (rc != CURLE_OK) return err("update download failed: " + transfer_error(rc, errbuf));
  // An empty body never reaches the callback, so its status is checked and Started is sent here.
  if (!st.started && !begin_body(st)) return err(st.failure);
  if (progress) progress(DownloadFinished{});
  return std::move(st.body);
}

Result<VerifiedArtifact> verify_artifact(std::string bytes, std::string_view signature_text,
                                         std::string_view public_key_setting) {
  auto key = PublicKey::from_setting(public_key_setting);
  if (!key) return err("update refused: " + key.error());
  auto sig = Signature::parse(signature_text);
  if (!sig) return err("update refused: " + sig.error());
  // The bytes checked here are the same ones moved into the artifact below, so nothing can change
  // between check and install.
  if (auto ok = verify(*key, *sig, bytes); !ok) return err("update refused: " + ok.error());
  return VerifiedArtifact(std::move(bytes));
}

Status<> install(const VerifiedArtifact& artifact, const std::filesystem::path& target) {
  if (target.empty() || !target.has_filename()) return err(std::string("no executable to replace"));

  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return err("cannot replace " + target.string() + ": not a regular file");
    // Keeps all permission bits of the old file, including set-id and sticky. Only a missing
    // target leaves the 0755 default; other stat errors stop the install.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return err("cannot read " + target.string() + ": " + sys::error_message(errno));
  }

  TRY(sys::replace_file(target.string(), artifact.bytes(), mode));
  log::info(kLog, "installed the update to " + target.string());
  return {};
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  // Linux appends " (deleted)" to this link once the file has been replaced, so the path has to be
  // read before an install.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err("cannot find the running executable: " + ec.message());
  return p;
}

}  // namespace talvu::update
