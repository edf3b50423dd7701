/*
 * Drives chat runs against stub tools that are found through PATH, and judges them by the events
 * they leave in a recording sink. chat_send starts a child process, its output arrives as
 * chat-chunk events, and chat-done closes the run. The events come while the test goes on, so a
 * test waits for one before it reads the output or the recorded arguments. The shared chat state
 * holds the current run, which the stop tests inspect under its lock.
 */
#include "chat/chat.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "chat/commands.hpp"
#include "core/state.hpp"
#include "support.hpp"
#include "temp_dir.hpp"

namespace talvu::chat {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;

class ChatTest : public ::testing::Test {
 protected:
  ChatTest()
      : path_("PATH", (testing::kStubDir + ":/usr/bin:/bin").c_str()),
        args_file_("STUB_ARGS_FILE", (dir / "args").c_str()) {}

  // Also covers a test that left early through a failed ASSERT: a tool still running is ended
  // while the sink and the folder exist, since members are destroyed after this.
  void TearDown() override { stop_process(*chat); }

  // Joins the chunks before any comparison, because a test cannot rely on where the output is cut
  // into events.
  static std::string content_of(const std::vector<testing::RecordedEvent>& events) {
    std::string out;
    for (const auto& e : events)
      if (e.name == "chat-chunk") out += e.payload["content"].get<std::string>();
    return out;
  }
  std::string content() const { return content_of(app.sink->events()); }
  bool wait_content(const std::string& needle) {
    return app.sink->wait_for([&](const auto& evs) { return content_of(evs).find(needle) != std::string::npos; });
  }

  bool wait_done() { return app.sink->wait_for_event("chat-done"); }

  std::vector<std::string> recorded_args() {
    // The stub writes the file before it answers; chat-done follows its exit.
    EXPECT_TRUE(wait_done());
    return testing::read_args((dir / "args").string());
  }

  // Must stay above args_file_: members are built in the order they are declared, and that one
  // takes its path from this folder.
  testing::TempDir dir;
  testing::ScopedEnv path_;
  testing::ScopedEnv args_file_;
  std::shared_ptr<ChatStateInner> chat = std::make_shared<ChatStateInner>();
  RecordingApp app;
};

TEST_F(ChatTest, PromptReachesTheToolAsOneArgumentAfterItsFlag) {
  struct Case {
    std::string provider;
    std::vector<std::string> args;
  };
  // A newline, both kinds of quote, a dollar sign and a closing backslash would each be changed or
  // split if the prompt passed through a shell command line.
  const std::string prompt = "hello world\n\"quoted\" 'and' $HOME \\";
  const std::vector<Case> cases = {
      {"claude", {"-p", prompt}},
      {"gemini", {"-p", prompt}},
      {"codex", {"-q", prompt}},
      {" claude", {prompt}},  // trimmed to the tool, but no flag for it
      {"claude --continue", {"--continue", prompt}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left. An old chat-done would satisfy wait_done at once, and
    // the old argument file could then be compared with this case's list.
    std::filesystem::remove(dir / "args");
    app.sink->clear();
    auto r = chat_send(*chat, app.sink, c.provider, prompt, dir.path().string());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(recorded_args(), c.args) << c.provider;
    ASSERT_TRUE(wait_done());
    // The event names the provider exactly as it was passed in, so the case " claude" expects its
    // leading space back although the tool was found without it.
    EXPECT_EQ(app.sink->named("chat-done").front().payload.dump(), "{\"provider\":\"" + c.provider + "\"}");
  }
}

TEST_F(ChatTest, EmptyProviderRunsTheUserShellWithThePrompt) {
  // The stub takes the place of the shell, so the argument file shows that the prompt arrives
  // alone, with no flag before it.
  testing::ScopedEnv shell("SHELL", (testing::kStubDir + "/claude").c_str());
  ASSERT_TRUE(chat_send(*chat, app.sink, "", "just this", std::nullopt).ok());
  EXPECT_EQ(recorded_args(), std::vector<std::string>{"just this"});
}

TEST_F(ChatTest, AnswerArrivesWithoutEscapesAndWithWholeCharacters) {
  testing::ScopedEnv mode("STUB_MODE_claude", "escapes");
  ASSERT_TRUE(chat_send(*chat, app.sink, "claude", "hi", std::nullopt).ok());
  ASSERT_TRUE(wait_done());
  // E2 82 AC is a single euro sign in UTF-8. A read that ends between those bytes must not put
  // part of the character into a chunk.
  EXPECT_EQ(content(), "bold plain\r\n\xE2\x82\xAC euro\r\n");
  for (const auto& e : app.sink->named("chat-chunk"))
    EXPECT_EQ(e.payload.dump().rfind("{\"content\":", 0), 0u);  // keys in byte order
  auto events = app.sink->events();
  EXPECT_EQ(events.back().name, "chat-done");
}

TEST_F(ChatTest, ReadsOfOnlyEscapesGiveNoChunk) {
  testing::ScopedEnv mode("STUB_MODE_claude", "escapes-only");
  ASSERT_TRUE(chat_send(*chat, app.sink, "claude", "hi", std::nullopt).ok());
  ASSERT_TRUE(wait_done());
  EXPECT_TRUE(app.sink->named("chat-chunk").empty());
}

TEST_F(ChatTest, FailingToolStillStreamsAndEnds) {
  testing::ScopedEnv mode("STUB_MODE_claude", "fail");
  ASSERT_TRUE(chat_send(*chat, app.sink, "claude", "hi", std::nullopt).ok());
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(content(), "something went wrong\r\n");
}

TEST_F(ChatTest, MissingToolFailsWithTheProviderName) {
  // The capital C makes this a different name from the claude stub on a case-sensitive file
  // system, and the error repeats it as given. After the failed start the state must hold no run.
  auto r = chat_send(*chat, app.sink, "Claude", "hi", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to spawn Claude: ", 0), 0u) << r.error();
  EXPECT_FALSE(**chat->process.lock());
}

TEST_F(ChatTest, StopWithoutARunDoesNothing) {
  chat_stop(*chat);
  AppState state;
  state.provide<chat::ChatStateInner>(chat);
  CommandTable table;
  register_commands(table);
  CommandContext ctx{state, app};
  // The same stop through the command table: with nothing running it still succeeds, answers null
  // and emits no event.
  auto r = table.find("chat_stop")->handler(Invocation{"chat_stop", json::object()}, ctx);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().is_null());
  EXPECT_TRUE(app.sink->events().empty());
}

TEST_F(ChatTest, StopEndsAToolThatIgnoresHangUpWithinAFewSeconds) {
  testing::ScopedEnv mode("STUB_MODE_claude", "ignore-hup");
  ASSERT_TRUE(chat_send(*chat, app.sink, "claude", "hi", std::nullopt).ok());
  ASSERT_TRUE(wait_content("ready"));
  pid_t pid;
  { pid = (**chat->process.lock())->child->pid(); }
  // The pid has to be read before the stop, which empties the state. The lock is a temporary that
  // ends with the statement, so it is not held when chat_stop runs.
  auto start = std::chrono::steady_clock::now();
  chat_stop(*chat);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(testing::wait_until_gone(pid, 1s));
  EXPECT_EQ(app.sink->named("chat-done").size(), 1u);
  EXPECT_FALSE(**chat->process.lock());
}

TEST_F(ChatTest, NewRunEndsThePreviousOneFirst) {
  chat->stop_grace = 200ms;
  testing::ScopedEnv mode("STUB_MODE_gemini", "ignore-hup");
  ASSERT_TRUE(chat_send(*chat, app.sink, "gemini", "first", std::nullopt).ok());
  ASSERT_TRUE(wait_content("ready"));
  ASSERT_TRUE(chat_send(*chat, app.sink, "claude", "second", std::nullopt).ok());
  // wait_done would not do here, since the chat-done of the first run already satisfies it. The
  // wait is for the second provider's end as the last event.
  ASSERT_TRUE(app.sink->wait_for([&](const auto& evs) {
    return !evs.empty() && evs.back().name == "chat-done" && evs.back().payload["provider"] == "claude";
  }));
  std::vector<std::string> order;
  for (const auto& e : app.sink->events()) order.push_back(e.name + ":" + e.payload["provider"].get<std::string>());
  auto first_done = std::find(order.begin(), order.end(), "chat-done:gemini");
  auto second_chunk = std::find(order.begin(), order.end(), "chat-chunk:claude");
  ASSERT_NE(first_done, order.end());
  // Needed for the comparison below: a missing chunk would be end(), which lies after every found
  // position and would let the check pass.
  ASSERT_NE(second_chunk, order.end());
  EXPECT_LT(first_done, second_chunk);
}

TEST_F(ChatTest, FinishedRunIsReapedAndLaterStopReturnsAtOnce) {
  ASSERT_TRUE(chat_send(*chat, app.sink, "codex", "hi", std::nullopt).ok());
  pid_t pid;
  { pid = (**chat->process.lock())->child->pid(); }
  ASSERT_TRUE(wait_done());
  // No stop has been called yet, so the run itself must collect its child; an exited child that
  // nobody waits for stays behind as a zombie.
  EXPECT_TRUE(testing::wait_until_gone(pid));
  auto start = std::chrono::steady_clock::now();
  chat_stop(*chat);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
}  // namespace talvu::chat
