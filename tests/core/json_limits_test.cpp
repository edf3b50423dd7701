/*
 * Checks the limit of 256 nesting levels at three points: on raw text, on parsing, and on values
 * already built. Also covers how repeated object keys are noted at parse time and refused by
 * RecordReader, and how Args refuses NUL characters in arguments handed to the system. The notes
 * on repeated keys live inside the parsed object itself until drop_duplicate_notes() removes them.
 */
#include "core/json_limits.hpp"

#include <gtest/gtest.h>

#include "core/command.hpp"
#include "core/json_reader.hpp"

namespace talvu {
namespace {

std::string nested(int depth, char open = '[', char close = ']') {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonLimits, DepthIsCountedOutsideStringsOnly) {
  struct Case {
    std::string text;
    bool too_deep;
  };
  // 256 levels is the deepest accepted. The last row peaks at 200 levels although it opens 400
  // brackets in total.
  const Case cases[] = {
      {nested(256), false},
      {nested(257), true},
      {nested(1000000), true},
      {"[\"" + std::string(1000, '[') + "\"]", false},            // brackets inside a string
      {"[\"\\\"" + std::string(1000, '{') + "\"]", false},        // after an escaped quote
      {std::string(200, '[') + std::string(200, ']') + nested(200), false},  // siblings do not add up
  };
  for (const auto& c : cases) EXPECT_EQ(json_text_too_deep(c.text), c.too_deep) << c.text.substr(0, 40);
}

TEST(JsonLimits, UntrustedTextIsRefusedBeforeItIsBuilt) {
  auto deep = parse_untrusted_json("{\"args\":" + nested(1000000) + "}");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), json_too_deep_error());
  EXPECT_EQ(deep.error(), "JSON nested deeper than 256 levels is not accepted");
  EXPECT_FALSE(parse_untrusted_json("{\"a\":").ok());
  // The object adds one level to the 200 arrays: 201, under the limit.
  auto fine = parse_untrusted_json("{\"a\":" + nested(200) + "}");
  ASSERT_TRUE(fine.ok());
  EXPECT_FALSE(json_value_too_deep(*fine));
}

TEST(JsonLimits, BuiltValuesAreMeasuredWithoutRecursion) {
  json v = 1;
  // The number 1 adds no level, so after 256 wraps the value is exactly at the limit and the
  // object below makes 257.
  for (int i = 0; i < 256; ++i) v = json::array({std::move(v)});
  EXPECT_FALSE(json_value_too_deep(v));
  v = json::object({{"k", std::move(v)}});
  EXPECT_TRUE(json_value_too_deep(v));
  EXPECT_TRUE(json_value_too_deep(Json(v)));
}

TEST(JsonLimits, RepeatedKeysAreNotedAndRecordsRefuseThem) {
  auto parsed = parse_untrusted_json(R"({"entry":{"project_id":"p","command":"a","command":"b","x":1,"x":2}})");
  ASSERT_TRUE(parsed.ok());
  const json& entry = (*parsed)["entry"];
  EXPECT_EQ(entry["command"], "b") << "the later value wins, as before";
  EXPECT_TRUE(has_duplicate_key(entry, "command"));
  EXPECT_FALSE(has_duplicate_key(entry, "project_id"));

  // session_id is missing as well, but open() reports the repeated field first.
  auto r = RecordReader::open(entry, "NewHistoryEntry", {"project_id", "session_id", "command"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "duplicate field `command`");
  // A repeated key that is not a field of the record is ignored like any other.
  auto other = RecordReader::open(entry, "Other", {"project_id", "x2"});
  EXPECT_TRUE(other.ok());

  json stored = *parsed;
  drop_duplicate_notes(stored);
  EXPECT_FALSE(stored["entry"].contains(std::string(kDuplicateKeys)));
  // project_id, command and x: each repeated key counts once.
  EXPECT_EQ(stored["entry"].size(), 3u);
}

TEST(JsonLimits, NulIsRefusedInEveryTextHandedToTheSystem) {
  struct Case {
    json args;
    const char* key;  // empty: accepted
  };
  // The lengths are given because a plain literal would stop at the NUL. A bad list item or env
  // entry, name or value, is reported under its top-level argument.
  const Case cases[] = {
      {{{"path", std::string("a\0b", 3)}}, "path"},
      {{{"cwd", std::string("/tmp\0x", 6)}}, "cwd"},
      {{{"shell", std::string("/bin/sh\0x", 9)}}, "shell"},
      {{{"files", json::array({"ok", std::string("b\0", 2)})}}, "files"},
      {{{"env", {{"A", std::string("b\0c", 3)}}}}, "env"},
      {{{"env", {{std::string("A\0B", 3), "c"}}}}, "env"},
      {{{"path", "/tmp/ok"}, {"content", std::string("text\0with nul", 13)}}, ""},
  };
  for (const auto& c : cases) {
    // One command name serves all rows, so content passes because of its key and not its command.
    Invocation inv{"write_file", c.args, false};
    auto checked = Args(inv).check_system_texts();
    if (*c.key == '\0') {
      EXPECT_TRUE(checked.ok()) << c.args.dump();
      continue;
    }
    ASSERT_FALSE(checked.ok()) << c.args.dump();
    EXPECT_EQ(checked.error(), std::string("invalid args `") + c.key +
                                   "` for command `write_file`: a file name, folder or environment entry cannot "
                                   "contain a NUL character");
  }
}

}  // namespace
}  // namespace talvu
