// The known-hosts matcher: a file's text, with the host and key taken from the
// input's first line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/base64.hpp"
#include "ssh/known_hosts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvu::ssh;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view first = text.substr(0, text.find('\n'));
  std::string_view host = first.substr(0, first.find(' '));
  std::string_view rest = first.size() > host.size() ? first.substr(host.size() + 1) : std::string_view();
  std::string form = host_form(host, 22);
  (void)host_patterns_match(first, form);
  (void)lookup_host_key(text, form, "ssh-ed25519", rest);
  (void)lookup_host_key(text, host_form(host, 2222), "ecdsa-sha2-nistp256", rest);
  (void)talvu::text::base64_decode(first);
  return 0;
}
