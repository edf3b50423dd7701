// The developer-tools bridge's message reader, for both channels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "preview/devtools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvu::preview;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (AgentRole role : {AgentRole::Page, AgentRole::Tools}) {
    AgentMessage m = read_agent_message(text, role);
    // The payload of a dropped message is not looked at. For every other kind it must be possible
    // to write it out as JSON, whatever bytes came in.
    if (m.kind != AgentMessage::Kind::Drop) (void)talvu::dump_json(m.payload);
  }
  (void)is_png_data_url(text);
  return 0;
}
