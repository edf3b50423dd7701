// The argument reader: the text of a page's call, through the bridge's parser, the
// record reader and the typed readers, as a command would read it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "core/json_limits.hpp"
#include "core/json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvu;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_untrusted_json(text);
  if (!parsed.ok()) return 0;
  Invocation inv{"fuzz", std::move(parsed).value(), false};
  Args args(inv);
  (void)args.check_system_texts();
  (void)args.required<std::string>("path");
  (void)args.optional<std::int32_t>("n");
  (void)args.optional<std::uint16_t>("port");
  (void)args.optional<double>("x");
  (void)args.optional<bool>("b");
  (void)args.optional<std::vector<std::string>>("files");
  (void)args.optional<std::map<std::string, std::string>>("env");
  if (inv.args.is_object())
    if (auto it = inv.args.find("entry"); it != inv.args.end()) {
      auto r = RecordReader::open(*it, "NewHistoryEntry", {"project_id", "session_id", "command", "exit_code"});
      if (r.ok()) {
        (void)r->field<std::string>(0);
        (void)r->field<std::optional<std::string>>(1);
        (void)r->field<std::string>(2);
        (void)r->field<std::optional<std::int32_t>>(3);
      }
    }
  // What goes back out must be writable whatever came in.
  (void)dump_json(inv.args);
  return 0;
}
