// The git status readers: whatever bytes git (or a hostile repository's file names)
// makes them read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "git/status.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvu::git;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_status_porcelain(text);
  auto entries = parse_status_z(text);
  auto lists = lists_from_entries(entries);
  (void)lists_from_entries(parse_status_v2(text).entries);
  talvu::Json j = talvu::Json::array();
  for (const auto& e : entries) j.push_back(e.display);
  (void)talvu::dump_json(j);
  (void)lists;
  (void)parse_ahead_behind(text);
  return 0;
}
