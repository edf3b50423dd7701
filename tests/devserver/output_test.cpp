/*
 * Tests what happens to a development server's output: bytes are split into lines, stripped of
 * escapes, given a level and searched for a local port. Lines then pass through record_line into a
 * bounded log and out to a recording sink as events. Other tests cover the same calls on a
 * poisoned lock, the reading of a server's configuration from JSON, and lower-casing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json_reader.hpp"
#include "devserver/manager.hpp"
#include "devserver/output.hpp"
#include "devserver/server.hpp"
#include "recording_sink.hpp"

namespace talvu::devserver {
namespace {

TEST(DevServerOutput, DetectLevel) {
  // Words match in any letter case and inside longer words, so "TERRORIST" is an error. Error is
  // tried before warn: "warning: 3 errors found" holds both and counts as an error.
  const std::pair<const char*, const char*> cases[] = {
      {"warning: 3 errors found", "error"},  {"[WARN] slow", "warn"},     {"Fatal: gone", "error"},
      {"Errors: none", "error"},             {"Warning: x", "warn"},      {"ready in 300 ms", "info"},
      {"", "info"},                          {"TERRORIST", "error"},      {"forewarned", "warn"},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(detect_level(line), level) << line;
}

TEST(DevServerOutput, StripEscapes) {
  // The two forms removed are ESC [ with parameters and a closing letter, and ESC ] up to the bell
  // character.
  EXPECT_EQ(strip_escapes("\x1b[32mready\x1b[0m in \x1b[1m300\x1b[22m ms"), "ready in 300 ms");
  EXPECT_EQ(strip_escapes("\x1b]0;title\x07text\x1b]2;x\x07"), "text");
  // Sequences outside the two forms stay.
  EXPECT_EQ(strip_escapes("\x1b[?25lhidden"), "\x1b[?25lhidden");
  EXPECT_EQ(strip_escapes("  spaced  "), "  spaced  ");
  EXPECT_EQ(strip_escapes("\x1b[2K\x1b[1G"), "");
}

TEST(DevServerOutput, FindLocalPort) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"  Local:   http://localhost:5173/", 5173},
      {"listening on https://127.0.0.1:8443", 8443},
      {"http://0.0.0.0:3000", std::nullopt},
      {"http://[::1]:3000", std::nullopt},
      {"http://LOCALHOST:3000", std::nullopt},
      {"localhost:80 then localhost:3000", 3000},
      {"localhost:70000", std::nullopt},
      {"localhost:123456", 12345},
      {"xlocalhost:4000abc", 4000},
      {"localhost:1023", std::nullopt},
      {"localhost:1024", 1024},
      {"localhost:65535", 65535},
      {"no address here", std::nullopt},
  };
  for (const auto& [line, port] : cases) EXPECT_EQ(find_local_port(line), port) << line;
}

TEST(DevServerOutput, LineSplitter) {
  LineSplitter s;
  // The line end takes its carriage return with it, and "tw" waits for the next feed.
  s.feed("one\r\ntw");
  EXPECT_EQ(s.next(), "one");
  EXPECT_EQ(s.next(), std::nullopt);
  // Only the one carriage return directly before the newline is removed, so those at the start of
  // the last line stay.
  s.feed("o\n\r\n\r\rx\n");
  EXPECT_EQ(s.next(), "two");
  EXPECT_EQ(s.next(), "");
  EXPECT_EQ(s.next(), "\r\rx");
  EXPECT_EQ(s.next(), std::nullopt);
  s.feed("tail\r");
  EXPECT_EQ(s.next(), std::nullopt);
  // The unfinished text is given out once, with its carriage return, since no newline followed.
  EXPECT_EQ(s.rest(), "tail\r");
  EXPECT_EQ(s.rest(), std::nullopt);

  // A long line comes in pieces of the limit, never held whole.
  const std::size_t limit = LineSplitter::kMaxLine;
  std::string big(2 * limit + 100, 'a');
  s.feed(big.substr(0, limit / 2));
  EXPECT_EQ(s.next(), std::nullopt);
  // The buffer now holds 2 * limit + 100 bytes before the newline, which come out as limit, limit
  // and 100.
  s.feed(big.substr(limit / 2) + "\nafter\n");
  EXPECT_EQ(s.next(), std::string(limit, 'a'));
  EXPECT_EQ(s.next(), std::string(limit, 'a'));
  EXPECT_EQ(s.next(), std::string(100, 'a'));
  EXPECT_EQ(s.next(), "after");
  EXPECT_EQ(s.next(), std::nullopt);
}

TEST(DevServerOutput, LongLinesAreCutBetweenCharacters) {
  // Pieces of 8 bytes; "é" is two bytes and "€" three, so no piece ends inside one.
  LineSplitter s(8);
  // Seven letters plus the two bytes of é would make 9, so the first piece ends at 7. Then 2 + 3 +
  // 3 fills 8 exactly, and 6 + 3 is again too long, so it ends at 6. The literal is broken before
  // "abcdef" because a hex escape would swallow those letters as further digits.
  s.feed("abcdefg\xc3\xa9hij\xe2\x82\xac" "abcdef\xe2\x82\xacz");
  EXPECT_EQ(s.next(), "abcdefg");
  EXPECT_EQ(s.next(), "\xc3\xa9hij\xe2\x82\xac");
  EXPECT_EQ(s.next(), "abcdef");
  EXPECT_EQ(s.next(), std::nullopt);
  EXPECT_EQ(s.rest(), "\xe2\x82\xacz");
  // Bytes that are no characters at all are still cut at the limit.
  LineSplitter junk(4);
  // With no character start to cut at, the nine bytes come out as 4, 4 and 1.
  junk.feed(std::string(9, '\x80'));
  EXPECT_EQ(junk.next(), std::string(4, '\x80'));
  EXPECT_EQ(junk.next(), std::string(4, '\x80'));
  EXPECT_EQ(junk.rest(), std::string(1, '\x80'));
  // Many short lines in one feed.
  LineSplitter many;
  std::string lots;
  for (int i = 0; i < 5000; ++i) lots += "y\n";
  many.feed(lots);
  int count = 0;
  while (auto line = many.next()) count += *line == "y";
  EXPECT_EQ(count, 5000);
}

TEST(DevServerOutput, LogIsBoundedByDroppingTheOldestThousand) {
  auto manager = new_server_state();
  testing::RecordingSink sink;
  {
    // The guard lives in its own block, so the lock is free again before record_line needs it.
    auto g = manager->lock();
    ASSERT_TRUE(g.ok());
    (*g)->servers["server-0"] = ServerProcess{"server-0", "x", "starting", 0, std::nullopt, {}, nullptr};
  }
  // Each message is its own number, which shows below exactly which lines were dropped.
  for (int i = 1; i <= 5000; ++i) record_line(*manager, sink, "server-0", std::to_string(i));
  auto logs = server_logs(*manager, "server-0", std::nullopt, std::nullopt);
  ASSERT_TRUE(logs.ok());
  EXPECT_EQ(logs->size(), 5000u);
  // One line over 5000 drops the oldest thousand at once: 5001 - 1000 leaves 4001, starting at
  // "1001".
  record_line(*manager, sink, "server-0", "5001");
  logs = server_logs(*manager, "server-0", std::nullopt, std::nullopt);
  ASSERT_EQ(logs->size(), 4001u);
  EXPECT_EQ(logs->front().message, "1001");
  EXPECT_EQ(logs->back().message, "5001");
  // Every line still went to the page.
  EXPECT_EQ(sink.named("preview://server-log").size(), 5001u);
}

TEST(DevServerOutput, PoisonedLockStillEmitsButStoresNothing) {
  auto manager = new_server_state();
  testing::RecordingSink sink;
  {
    auto g = manager->lock();
    ASSERT_TRUE(g.ok());
    (*g)->servers["server-0"] = ServerProcess{"server-0", "x", "starting", 0, std::nullopt, {}, nullptr};
  }
  try {
    // Unwinding destroys the guard while the exception is in flight, and that marks the lock as
    // poisoned.
    auto g = manager->lock();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(manager->poisoned());
  // The line names a usable port, yet no ready event may follow, because the server's record
  // cannot be reached to be updated.
  record_line(*manager, sink, "server-0", "ready at http://localhost:5173");
  record_stream_end(*manager, sink, "server-0");
  EXPECT_EQ(sink.named("preview://server-log").size(), 1u);
  EXPECT_TRUE(sink.named("preview://server-ready").empty());
  EXPECT_TRUE(sink.named("preview://server-exit").empty());
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(server_logs(*manager, "server-0", std::nullopt, std::nullopt).error(), poisoned);
  EXPECT_EQ(list_servers(*manager).error(), poisoned);
  EXPECT_EQ(stop_server(*manager, "server-0").error(), poisoned);
  EXPECT_EQ(start_server(manager, std::make_shared<testing::RecordingSink>(), {"n", "true", {}, {}, {}}).error(),
            poisoned);
}

TEST(DevServerConfig, ReadsObjectAndArrayForms) {
  // The unknown key "extra" is ignored rather than refused.
  auto obj = read_json<ServerConfig>(json::parse(
      R"({"name":"web","command":"npm","args":["run","dev"],"cwd":"/tmp","env":{"A":"1"},"extra":true})"));
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_EQ(obj->name, "web");
  EXPECT_EQ(obj->args, (std::vector<std::string>{"run", "dev"}));
  EXPECT_EQ(obj->cwd, "/tmp");
  EXPECT_EQ(obj->env->at("A"), "1");

  // By position: name, command, args, cwd, env. The optional two may be null but not left out, as
  // the lengths 3 and 4 below show.
  auto arr = read_json<ServerConfig>(json::parse(R"(["web","npm",[],null,null])"));
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->command, "npm");
  EXPECT_FALSE(arr->cwd.has_value());
  EXPECT_FALSE(arr->env.has_value());

  // Missing fields are reported in declared order, so with both name and command absent the
  // message is about name. A wrong type in a key that is present comes before either.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"command":"npm","args":[]})", "missing field `name`"},
      {R"({"args":[]})", "missing field `name`"},
      {R"({"name":"a","args":[]})", "missing field `command`"},
      {R"({"name":"a","command":"b"})", "missing field `args`"},
      // Present keys are read before a missing one is reported.
      {R"({"command":1,"args":[]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","command":"b","args":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"a","command":"b","args":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","command":"b","args":[],"env":{"A":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","command":"b","args":[],"env":[]})", "invalid type: sequence, expected a map"},
      {R"("text")", "invalid type: string \"text\", expected struct ServerConfig"},
      {R"(["a","b",[]])", "invalid length 3, expected struct ServerConfig with 5 elements"},
      {R"(["a","b",[],null])", "invalid length 4, expected struct ServerConfig with 5 elements"},
      {R"(["a","b",[],null,null,1])", "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& [text, message] : bad) {
    auto r = read_json<ServerConfig>(json::parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(DevServerLogs, LowerCaseIsFullUnicode) {
  // A sigma at the end of a word becomes ς and elsewhere σ, so the conversion has to look at
  // neighbouring letters and cannot work byte by byte.
  EXPECT_EQ(lower_case("ÉCOLE Straße ΣΑΣ"), "école straße σας");
  EXPECT_EQ(lower_case("plain"), "plain");
}

}  // namespace
}  // namespace talvu::devserver
