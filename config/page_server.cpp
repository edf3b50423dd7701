/*
 * Answers page requests from the embedded assets and fits the content-security policy to each page
 * sent. serve_page turns the address into a path, tries candidate files in order and picks a
 * content type. For HTML it also splits the configured policy into directives, swaps the nonce
 * tokens in the body for random numbers and lists the same numbers in the policy. Body and header
 * must come from the same pass, or the browser would refuse the tagged scripts and styles.
 */
#include "config/page_server.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/log/log.hpp"

namespace talvu::config {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands. "%41" gives 4 * 16 + 1 = 65, the
// letter A; decoding happens once, so "%2541" ends as "%41".
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Cuts at ";" and then at spaces: "default-src 'self'; img-src data:" gives two directives with
// one source each. Empty pieces, as from a trailing ";" or doubled spaces, are dropped, so each
// directive returned has a name.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    auto semi = policy.find(';');
    std::string_view d = trim(policy.substr(0, semi));
    if (!d.empty()) {
      Directive dir;
      size_t pos = 0;
      bool first = true;
      while (pos < d.size()) {
        auto sp = d.find(' ', pos);
        std::string_view tok = d.substr(pos, sp == std::string_view::npos ? std::string_view::npos : sp - pos);
        if (!tok.empty()) {
          if (first) dir.name = std::string(tok);
          else dir.sources.emplace_back(tok);
          first = false;
        }
        if (sp == std::string_view::npos) break;
        pos = sp + 1;
      }
      out.push_back(std::move(dir));
    }
    if (semi == std::string_view::npos) break;
    policy.remove_prefix(semi + 1);
  }
  return out;
}

// Replaces every token in `body` with a nonce of its own and adds the nonces and
// hashes to the named directive.
void apply_sources(std::vector<Directive>& policy, const std::string& name, std::string& body, std::string_view token,
                   const std::vector<std::string>& hashes, const std::function<std::uint64_t()>& random64) {
  std::vector<std::string> nonces;
  for (size_t pos = body.find(token); pos != std::string::npos; pos = body.find(token, pos)) {
    std::string nonce = std::to_string(random64());
    body.replace(pos, token.size(), nonce);
    pos += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  // With nothing to add the policy stays untouched; creating the directive anyway would end its
  // fallback to default-src.
  if (nonces.empty() && hashes.empty()) return;
  Directive* dir = nullptr;
  for (auto& d : policy)
    if (d.name == name) dir = &d;
  if (!dir) {
    policy.push_back({name, {}});
    dir = &policy.back();
  }
  // A directive created just above no longer falls back to default-src, so 'self' is added to keep
  // the app's own files loading. One token drawn as 42 gives "script-src 'self' 'nonce-42'",
  // followed by the hashes.
  bool has_self = false;
  for (const auto& s : dir->sources) has_self |= s == "'self'";
  if (!has_self) dir->sources.push_back("'self'");
  for (const auto& n : nonces) dir->sources.push_back("'nonce-" + n + "'");
  for (const auto& h : hashes) dir->sources.push_back(h);
}

std::uint64_t system_random64() {
  std::uint64_t v;
  // A short read counts as a failure too, so an uninitialised value never becomes a nonce.
  if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
    throw std::runtime_error(std::string("no random bytes for a style nonce: ") + std::strerror(errno));
  return v;
}

bool starts_with_bytes(std::string_view body, std::string_view magic) { return body.substr(0, magic.size()) == magic; }

bool looks_like_html(std::string_view body) {
  std::string_view b = body.substr(0, 512);
  while (!b.empty() && (b.front() == ' ' || b.front() == '\t' || b.front() == '\n' || b.front() == '\r')) b.remove_prefix(1);
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  // Sixteen characters hold the longest tag below, "<!doctype html" with 14, plus the one after
  // it. That one must be a space or ">", which keeps "<b" from matching "<base>".
  std::string lower;
  for (char c : b.substr(0, 16)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<iframe", "<h1", "<div", "<font",
                          "<table", "<a", "<style", "<title", "<b", "<br", "<p", "<!--"}) {
    std::string_view t = tag;
    if (lower.starts_with(t) && lower.size() > t.size() &&
        (lower[t.size()] == ' ' || lower[t.size()] == '>'))
      return true;
  }
  return false;
}

}  // namespace

std::string PageResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

std::string content_type_for(std::string_view path, std::string_view body) {
  // An SVG can open with a comment, which the HTML test would take for a page, so its type comes
  // from the extension alone.
  if (!path.ends_with(".svg")) {
    struct Magic {
      std::string_view bytes;
      const char* type;
    };
    // The icon signature starts with a zero byte, so its length is given: a view of the bare
    // literal would be empty and match every body. "\x7F" stands apart from "ELF" because E is a
    // hex digit and would join the escape.
    static const Magic magics[] = {
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
        {"wOFF", "application/font-woff"},
        {"wOF2", "application/font-woff"},
        {"%PDF-", "application/pdf"},
        {std::string_view("PK\x03\x04", 4), "application/zip"},
        {"\x1F\x8B", "application/gzip"},
        {"\x7F" "ELF", "application/x-executable"},
        {"OggS", "audio/ogg"},
        {"ID3", "audio/mpeg"},
    };
    for (const auto& m : magics)
      if (starts_with_bytes(body, m.bytes)) return m.type;
    if (body.size() >= 12 && body.substr(0, 4) == "RIFF" && body.substr(8, 4) == "WEBP") return "image/webp";
    if (looks_like_html(body)) return "text/html";
  }
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "html") return "text/html";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "csv") return "text/csv";
  if (ext == "rtf") return "application/rtf";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  return "text/html";
}

PageResponse serve_page(const AppContext& ctx, std::string_view uri, const std::function<std::uint64_t()>& random64) {
  // 1. Path without query and fragment, origin removed.
  std::string_view u = uri.substr(0, uri.find_first_of("?#"));
  std::string_view origin = kAppOrigin;
  std::string_view path;
  // The origin must be followed by "/" or nothing, so a longer host that merely begins with it
  // does not count. Any other address leaves the path empty and gets index.html.
  if (u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/')) path = u.substr(origin.size());
  // 2. One trailing "/" off, percent-decoded; empty means index.html.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) decoded = "index.html";
  else if (decoded.front() == '/') decoded.erase(0, 1);

  // 3. The first candidate that exists.
  std::string key;
  std::optional<std::string> body;
  // For "/settings/" the tries are "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html". An asset that fails to decompress counts as absent, so the search moves on.
  for (const std::string& candidate :
       {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html", std::string("/index.html")}) {
    body = ctx.assets.get(candidate);
    if (body) {
      key = candidate;
      break;
    }
    log::debug("talvu::assets", "asset not found: " + candidate);
  }
  PageResponse r;
  r.headers.emplace_back("Access-Control-Allow-Origin", kAppOrigin);
  if (!body) {
    r.status = 500;
    r.headers.emplace_back("Content-Type", "text/plain");
    r.body = "asset not found: " + decoded;
    return r;
  }

  // The type goes by the requested path and the body, the policy by the file found. A missing
  // "app.js" answered with an index page that opens with a doctype is still typed as HTML, because
  // the body is tested before the extension.
  std::string type = content_type_for(decoded, *body);
  std::string csp;
  if (key.ends_with(".html")) {
    // Parsed anew for each page, since the calls below append nonces that hold for this response
    // only.
    auto policy = parse_policy(ctx.csp);
    apply_sources(policy, "script-src", *body, kScriptNonceToken, ctx.assets.hashes_for(key), random64);
    apply_sources(policy, "style-src", *body, kStyleNonceToken, {}, random64);
    for (const auto& d : policy) {
      if (!csp.empty()) csp += "; ";
      csp += d.name;
      for (const auto& s : d.sources) csp += " " + s;
    }
  }
  r.headers.emplace_back("Content-Type", type);
  if (!csp.empty()) r.headers.emplace_back("Content-Security-Policy", csp);
  r.body = std::move(*body);
  return r;
}

PageResponse serve_page(const AppContext& ctx, std::string_view uri) { return serve_page(ctx, uri, system_random64); }

}  // namespace talvu::config
