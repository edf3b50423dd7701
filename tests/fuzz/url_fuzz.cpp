// The URL parser, alone and against a base.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvu;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = url::parse(text);
  if (parsed.ok()) {
    // A serialised URL parses again to itself.
    auto again = url::parse(parsed->href());
    if (!again.ok() || again->href() != parsed->href()) __builtin_trap();
  }
  static const auto base = url::parse("http://user:pw@example.com:8080/a/b?q=1#f");
  (void)url::parse(text, *base);
  return 0;
}
