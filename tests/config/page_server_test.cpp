/*
 * Serves pages from a small asset table held in memory and checks the status, headers and body of
 * the answers. The fixture compresses each body, collects the entries and then builds the context
 * that serve_page reads on every request. Nonces come from a counter in place of a random source,
 * so they differ from draw to draw. A separate test checks which window may use which operation.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <regex>

#include "config/app_config.hpp"
#include "config/page_server.hpp"

using namespace talvu::config;

namespace {

// An asset table made in the test: each body Brotli-compressed like the build does.
class Fixture : public ::testing::Test {
 protected:
  void add(const char* path, const std::string& body) {
    // size goes in as the room in the buffer and comes back as the length written, which is why
    // the string is cut to it afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(body.size()) + 16;
    std::string out(size, '\0');
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    blobs_.push_back(std::move(out));
    assets_.entries.push_back({path, reinterpret_cast<const unsigned char*>(blobs_.back().data()), blobs_.back().size()});
  }

  void SetUp() override {
    add("/index.html", "<!doctype html><html><head><style nonce=\"__TALVU_STYLE_NONCE__\"></style></head></html>");
    add("/splash.html", "<!doctype html><html><style nonce=\"__TALVU_STYLE_NONCE__\"></style></html>");
    add("/assets/index-AAAAAAAA.js", "console.log(1)");
    add("/assets/index-BBBBBBBB.css", "body{}");
    // The length is given because the literal holds zero bytes: without it the string would end
    // after the four letters.
    add("/assets/font-CCCCCCCC.woff2", std::string("wOF2\0\0\0\0", 8));
    add("/assets/font-DDDDDDDD.woff", std::string("wOFF\0\0\0\0", 8));
    add("/assets/index-AAAAAAAA.js.map", "{\"version\":3}");
    assets_.script_hashes = {"'sha256-abc='"};
    // Comes after the last add and the script hashes, so that the context is built from the
    // complete table.
    ctx_ = build_context(assets_);
  }

  PageResponse get(const std::string& path) {
    // The counter is raised before it is returned, so the first nonce drawn in a test is 42 and
    // the next 43.
    return serve_page(ctx_, std::string(kAppOrigin) + path, [this] { return ++counter_; });
  }

  // The asset entries point into these strings. A deque leaves its elements in place on push_back,
  // whereas a growing vector would move them, and short strings keep their bytes inside the
  // object.
  std::deque<std::string> blobs_;
  AssetSet assets_;
  AppContext ctx_;
  std::uint64_t counter_ = 41;
};

TEST_F(Fixture, LookupOrderFallsBackToIndex) {
  struct Case {
    std::string path;
    std::string starts;
    std::string type;
  };
  // "/settings" names no asset and gets the index, while "/splash" finds splash.html. The query
  // and fragment are ignored, and %69 is decoded to "i" before the lookup. The .map file is found
  // and sent with its own body, though typed as text/html.
  const Case cases[] = {
      {"", "<!doctype html><html><head>", "text/html"},
      {"/", "<!doctype html><html><head>", "text/html"},
      {"/settings", "<!doctype html><html><head>", "text/html"},
      {"/splash", "<!doctype html><html><style", "text/html"},
      {"/assets/index-AAAAAAAA.js?v=1#x", "console.log", "text/javascript"},
      {"/assets/index-BBBBBBBB.css", "body{}", "text/css"},
      {"/assets/font-CCCCCCCC.woff2", "wOF2", "application/font-woff"},
      {"/assets/font-DDDDDDDD.woff", "wOFF", "application/font-woff"},
      {"/assets/index-AAAAAAAA.js.map", "{\"version\"", "text/html"},
      {"/assets/%69ndex-BBBBBBBB.css", "body{}", "text/css"},
  };
  for (const auto& c : cases) {
    auto r = get(c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body.substr(0, c.starts.size()), c.starts) << c.path;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.path;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kAppOrigin);
    // The type alone cannot tell a page here: the .map case is text/html too, but its body starts
    // with a brace, so no policy is expected for it.
    bool page = c.type == "text/html" && c.starts.starts_with("<!doctype");
    EXPECT_EQ(!r.header("Content-Security-Policy").empty(), page) << c.path;
  }
}

TEST_F(Fixture, PagesGetHashesAndAFreshNonceThatMatchesTheBody) {
  auto a = get("/index.html");
  auto b = get("/index.html");
  std::string csp = a.header("Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'self' 'unsafe-inline' 'sha256-abc='"), std::string::npos) << csp;
  std::smatch m;
  // Captures the digits of the nonce in the policy. The style tag must carry the same digits, or
  // the browser would not match the two.
  ASSERT_TRUE(std::regex_search(csp, m, std::regex("style-src 'self' 'unsafe-inline' 'nonce-(\\d+)'")));
  EXPECT_NE(a.body.find("nonce=\"" + m[1].str() + "\""), std::string::npos);
  EXPECT_EQ(a.body.find("__TALVU_STYLE_NONCE__"), std::string::npos);
  EXPECT_NE(a.header("Content-Security-Policy"), b.header("Content-Security-Policy"));
  EXPECT_EQ(csp.find("default-src 'self'; connect-src 'self' http://localhost:* ws://localhost:*"), 0u) << csp;
  // The lesson videos and posters of the maker's service.
  EXPECT_NE(csp.find("media-src 'self' http://localhost:* https://talvu.dev https://*.talvu.dev;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("img-src 'self' http://localhost:* https://talvu.dev https://*.talvu.dev;"), std::string::npos) << csp;
}

TEST_F(Fixture, MissingIndexIsA500) {
  // With an empty table even the fallback to the index finds nothing. The error names the path
  // that was asked for, without its leading slash.
  AppContext empty = build_context({});
  auto r = serve_page(empty, std::string(kAppOrigin) + "/nothing", [] { return 1ull; });
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.body, "asset not found: nothing");
}

TEST(Permissions, MainMaySplashMayOnlyDragRemoteNever) {
  auto p = PermissionList::standard();
  // Pins the length of the list, so an entry added or dropped shows up here even when no line
  // below names it.
  EXPECT_EQ(p.size(), 118u);
  EXPECT_TRUE(p.allows("window|show", "main", true));
  EXPECT_FALSE(p.allows("window|show", "splash", true));
  EXPECT_TRUE(p.allows("window|start_dragging", "splash", true));
  EXPECT_FALSE(p.allows("window|internal_toggle_maximize", "splash", true));
  // Being the main window is not enough: an operation that is not on the list is refused there as
  // well. The next line repeats an allowed one with the last argument false, which marks remote
  // content.
  EXPECT_FALSE(p.allows("window|set_title", "main", true));
  EXPECT_FALSE(p.allows("window|show", "main", false));
}

}  // namespace
