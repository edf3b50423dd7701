/*
 * Sends invocations through Dispatcher and checks what comes back: exact rejection texts, the
 * shape of results, and which executor a command runs on. The fixture registers small handlers
 * that read their arguments with Args; call() passes one Invocation through a fresh Dispatcher and
 * captures the Reply given to its callback. Tests about threads or lanes build their own
 * Dispatcher with other executors.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app_handle.hpp"
#include "core/dispatcher.hpp"
#include "core/state.hpp"

using namespace talvu;

namespace {

class FakeApp final : public AppHandle {
 public:
  void emit(std::string_view, Json) override {}
  std::shared_ptr<EventSink> event_sink() override { return std::make_shared<NullEventSink>(); }
};

struct Probe {
  std::string id;
  std::optional<std::string> label;
  std::uint32_t rows = 0;
};

// A command shaped like the real ones: a required text, an optional text, a u32 and
// a record with an optional field.
Reply probe_handler(const Invocation& inv, CommandContext&) {
  Args a(inv);
  // TRY returns the error at once, so id is judged before label and rows. Arguments of `[]` lack
  // both id and rows, yet the reply names only id.
  auto id = TRY(a.required<std::string>("id"));
  auto label = TRY(a.optional<std::string>("label"));
  auto rows = TRY(a.required<std::uint32_t>("rows"));
  // An absent label is written as null instead of being left out, so the reply has the same three
  // members either way.
  json out = {{"id", id}, {"label", label ? Json(*label) : Json(nullptr)}, {"rows", rows}};
  return to_wire(out);
}

struct Record {
  std::string name;
  std::optional<std::string> cwd;
};

}  // namespace

// Read the way the real records are: through the argument reader, which adds the
// command's prefix to the record reader's own texts.
template <>
struct talvu::JsonReader<Record> {
  static std::string expected() { return "struct ServerConfig"; }
  static Result<Record> read(const json& j) {
    auto r = TRY(RecordReader::open(j, "ServerConfig", {"name", "cwd"}));
    // The numbers are positions in the name list given to open(), so both must change together. An
    // array is read by the same positions: ["dev", "/tmp"] gives name dev and cwd /tmp.
    return Record{TRY(r.field<std::string>(0)), TRY(r.field<std::optional<std::string>>(1))};
  }
};

namespace {

Reply record_handler(const Invocation& inv, CommandContext&) {
  auto record = TRY(Args(inv).required<Record>("config"));
  return Json(record.name + "|" + record.cwd.value_or("-"));
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    table.add("probe", Execution::Sync, probe_handler);
    table.add("record", Execution::Sync, record_handler);
    table.add("probe_async", Execution::Async, probe_handler);
  }

  // Runs one call synchronously and returns its reply.
  std::optional<Reply> call(const std::string& name, json args, Caller caller = Caller::AppOrigin) {
    std::optional<Reply> got;
    // The executor runs the task in place, so even an async command has replied before invoke()
    // returns and got can be a local.
    Dispatcher d(table, ctx, [](std::function<void()> f) { f(); });
    auto handled = d.invoke({name, std::move(args)}, caller, [&](Reply r) { got = std::move(r); });
    // An unhandled name gives nullopt; a handled call that sent no reply would give it too,
    // because got stays empty.
    if (handled == Handled::No) return std::nullopt;
    return got;
  }

  CommandTable table;
  AppState state;
  FakeApp app;
  // Built from state and app, so it must stay declared after them: members are initialised in
  // declaration order.
  CommandContext ctx{state, app};
};

TEST_F(DispatcherTest, ArgumentRejectionTexts) {
  struct Case {
    json args;
    std::string expected;
  };
  // Integers outside the range are an invalid value, other kinds an invalid type: 4294967296 is
  // one above the largest u32, while 1.5 and "3" are not converted. The array [] is treated like
  // an object without the key.
  const Case cases[] = {
      {json::object({{"rows", 1}}), "invalid args `id` for command `probe`: command probe missing required key id"},
      {json::array(), "invalid args `id` for command `probe`: command probe missing required key id"},
      {{{"id", nullptr}, {"rows", 1}}, "invalid args `id` for command `probe`: invalid type: null, expected a string"},
      {{{"id", 5}, {"rows", 1}}, "invalid args `id` for command `probe`: invalid type: integer `5`, expected a string"},
      {{{"id", "a"}, {"label", true}, {"rows", 1}},
       "invalid args `label` for command `probe`: invalid type: boolean `true`, expected a string"},
      {{{"id", "a"}, {"rows", -1}}, "invalid args `rows` for command `probe`: invalid value: integer `-1`, expected u32"},
      {{{"id", "a"}, {"rows", 4294967296ULL}},
       "invalid args `rows` for command `probe`: invalid value: integer `4294967296`, expected u32"},
      {{{"id", "a"}, {"rows", 1.5}}, "invalid args `rows` for command `probe`: invalid type: floating point `1.5`, expected u32"},
      {{{"id", "a"}, {"rows", "3"}}, "invalid args `rows` for command `probe`: invalid type: string \"3\", expected u32"},
      {{{"id", {1}}, {"rows", 1}}, "invalid args `id` for command `probe`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call("probe", c.args);
    ASSERT_TRUE(r.has_value()) << c.args;
    ASSERT_FALSE(r->ok()) << c.args;
    EXPECT_EQ(r->error(), c.expected) << c.args;
  }
}

TEST_F(DispatcherTest, OptionalNullAndMissingAlikeAndExtraKeysIgnored) {
  auto a = call("probe", {{"id", "x"}, {"rows", 3}, {"label", nullptr}, {"extra", 1}});
  auto b = call("probe", {{"id", "x"}, {"rows", 3}});
  ASSERT_TRUE(a->ok());
  ASSERT_TRUE(b->ok());
  EXPECT_EQ(dump_json(a->value()), R"({"id":"x","label":null,"rows":3})");
  EXPECT_EQ(dump_json(a->value()), dump_json(b->value()));
}

TEST_F(DispatcherTest, RecordsAsObjectOrArray) {
  EXPECT_EQ(call("record", {{"config", {{"name", "dev"}}}})->value(), "dev|-");
  EXPECT_EQ(call("record", {{"config", {"dev", "/tmp"}}})->value(), "dev|/tmp");
  EXPECT_EQ(call("record", {{"config", {{"cwd", "/tmp"}}}})->error(),
            "invalid args `config` for command `record`: missing field `name`");
  EXPECT_EQ(call("record", {{"config", "x"}})->error(),
            "invalid args `config` for command `record`: invalid type: string \"x\", expected struct ServerConfig");
}

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndOutsidePagesAreRefused) {
  // Names match exactly: a capital letter or a trailing space is enough to miss.
  EXPECT_FALSE(call("Probe", {}).has_value());
  EXPECT_FALSE(call("probe ", {}).has_value());
  EXPECT_EQ(command_not_found("x"), "Command x not found");
  bool ran = false;
  table.add("side_effect", Execution::Sync, [&](const Invocation&, CommandContext&) -> Reply {
    ran = true;
    return Json(nullptr);
  });
  // A refusal still counts as handled: the caller gets an error reply, not nullopt, and the flag
  // shows that the handler was not run.
  auto r = call("side_effect", {}, Caller::Outside);
  EXPECT_EQ(r->error(), "Command side_effect not allowed by ACL");
  EXPECT_FALSE(ran);
}

TEST_F(DispatcherTest, AsyncCommandIsHandledAtOnceAndRejectsFromItsTask) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Reply> got;
  std::thread worker;
  // Moves the task to a real thread, kept in worker so the test can join it; destroying a joinable
  // std::thread would end the process.
  Dispatcher d(table, ctx, [&](std::function<void()> f) { worker = std::thread(std::move(f)); });
  auto handled = d.invoke({"probe_async", {{"rows", 1}}}, Caller::AppOrigin, [&](Reply r) {
    std::lock_guard lock(mu);
    got = std::move(r);
    cv.notify_all();
  });
  EXPECT_EQ(handled, Handled::Yes);
  std::unique_lock lock(mu);
  // The predicate covers a reply that arrived before the wait began. wait() returns holding mu,
  // which the callback has by then released, so join() under the lock does not block on it.
  cv.wait(lock, [&] { return got.has_value(); });
  worker.join();
  EXPECT_EQ(got->error(), "invalid args `id` for command `probe_async`: command probe_async missing required key id");
}

TEST_F(DispatcherTest, BytesBodyIsRejected) {
  std::optional<Reply> got;
  Dispatcher d(table, ctx, [](std::function<void()> f) { f(); });
  // The true marks the body as bytes, so the key lookup fails with its own text rather than as a
  // missing key.
  Invocation inv{"probe", json(nullptr), true};
  d.invoke(inv, Caller::AppOrigin, [&](Reply r) { got = std::move(r); });
  EXPECT_EQ(got->error(),
            "invalid args `id` for command `probe`: command probe expected a value for key id but the IPC call used a "
            "bytes payload");
}

TEST_F(DispatcherTest, ThrowingHandlerIsAnsweredNotFatal) {
  table.add("boom", Execution::Sync, [](const Invocation&, CommandContext&) -> Reply { throw std::runtime_error("bad"); });
  EXPECT_EQ(call("boom", {})->error(), "bad");
}

}  // namespace

// Calls that reach a remote host go to their own lane; everything else, and every
// synchronous call, stays where it was.
TEST_F(DispatcherTest, CallsThatReachARemoteHostRunOnTheirOwnLane) {
  // Same handler and arguments as probe_async in the first row below, so only the name can send it
  // to the remote lane.
  table.add("ssh_probe", Execution::Async, probe_handler);
  std::vector<std::string> local, remote;
  Dispatcher d(
      table, ctx, [&](std::function<void()> f) { local.push_back("x"); f(); },
      [&](std::function<void()> f) { remote.push_back("x"); f(); });
  struct Case {
    std::string name;
    json args;
    bool remote;
  };
  // A connectionId of null counts as none.
  const Case cases[] = {
      {"probe_async", {{"id", "a"}, {"rows", 1}}, false},
      {"probe_async", {{"id", "a"}, {"rows", 1}, {"connectionId", nullptr}}, false},
      {"probe_async", {{"id", "a"}, {"rows", 1}, {"connectionId", "c1"}}, true},
      {"ssh_probe", {{"id", "a"}, {"rows", 1}}, true},
      {"probe", {{"id", "a"}, {"rows", 1}, {"connectionId", "c1"}}, false},
  };
  for (const auto& c : cases) {
    local.clear();
    remote.clear();
    std::optional<Reply> got;
    d.invoke({c.name, c.args}, Caller::AppOrigin, [&](Reply r) { got = std::move(r); });
    ASSERT_TRUE(got && got->ok()) << c.name << c.args;
    EXPECT_EQ(remote.size(), c.remote ? 1u : 0u) << c.name << c.args;
    // A synchronous call is expected on neither lane: for probe both counts are 0, for a plain
    // probe_async remote is 0 and local is 1.
    EXPECT_EQ(local.size(), c.remote || c.name == "probe" ? 0u : 1u) << c.name << c.args;
  }
}
