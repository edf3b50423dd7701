// The preview commands as the dispatcher runs them, without a display: argument
// reading, replies without a view, the creating call without a main window, a
// poisoned state; and the text of the page scripts and the agent.

#include <gtest/gtest.h>

#include <string>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/state.hpp"
#include "preview/agent.hpp"
#include "preview/scripts.hpp"
#include "preview/view.hpp"
#include "support/recording_sink.hpp"

using talvu::AppState;
using talvu::CommandContext;
using talvu::CommandTable;
using talvu::Invocation;
using talvu::json;
using talvu::Json;
using talvu::Reply;
using talvu::preview::PreviewState;
namespace preview = talvu::preview;

namespace {

// An application handle that is not the shell: it has no windows.
class WindowlessApp final : public talvu::AppHandle {
 public:
  // Events emitted through the handle land in the same sink that event_sink hands out, so both
  // routes record to one place.
  void emit(std::string_view event, Json payload) override { sink_->emit(event, std::move(payload)); }
  std::shared_ptr<talvu::EventSink> event_sink() override { return sink_; }

 private:
  std::shared_ptr<talvu::testing::RecordingSink> sink_ = std::make_shared<talvu::testing::RecordingSink>();
};

struct Commands : ::testing::Test {
  CommandTable table;
  AppState state;
  WindowlessApp app;
  // Built from state and app, so it must stay declared after them: members are initialized in
  // declaration order.
  CommandContext ctx{state, app};

  Commands() {
    preview::register_view_commands(table);
    state.provide<preview::PreviewState>(std::make_shared<PreviewState>());
  }
  // The commands looked up here must be marked Sync, which is why the handler can be run directly
  // on the test's thread and its return value taken as the reply.
  Reply call(const std::string& name, json args = json::object()) {
    const auto* spec = table.find(name);
    EXPECT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->execution, talvu::Execution::Sync) << name;
    return spec->handler(Invocation{name, std::move(args)}, ctx);
  }
  std::string error_of(const std::string& name, json args) {
    Reply r = call(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " " << args.dump();
    // An unexpected success has already failed the check above; the empty string only avoids
    // asking a successful reply for its error.
    return r.ok() ? std::string() : r.error();
  }
};

TEST_F(Commands, BoundsAreReadAsObjectOrArrayOfFour) {
  // The accepted forms are one object with four named fields or an array of exactly four numbers.
  // Extra object keys are ignored, extra array elements are refused. Width and height must lie in
  // 0 to 32767, x and y in -32767 to 32767, so -9999.5 passes and -40000 does not.
  struct Case {
    json bounds;
    std::string error;  // empty: read, and the call goes on to look for the main window
  } cases[] = {
      {json::parse(R"({"x":0,"y":40,"width":800,"height":600})"), ""},
      {json::parse(R"([0,40,800,600])"), ""},
      {json::parse(R"({"x":-9999,"y":-9999.5,"width":0,"height":0,"extra":"ignored"})"), ""},
      {json::parse(R"([0,40,800])"), "invalid length 3, expected struct PreviewBounds with 4 elements"},
      {json::parse(R"([0,40,800,600,1])"), "invalid length 5, expected fewer elements in array"},
      {json::parse(R"({"x":0,"y":40,"width":800})"), "missing field `height`"},
      {json::parse(R"("0,40,800,600")"), "struct PreviewBounds"},
      {json::parse(R"({"x":"0","y":40,"width":800,"height":600})"), "invalid type"},
      // Sizes the toolkit cannot take are refused before they reach it.
      {json::parse(R"([0,40,2.5e9,600])"), "invalid preview bounds: width 2500000000.0 is outside 0 to 32767"},
      {json::parse(R"([0,40,800,-1])"), "invalid preview bounds: height -1.0 is outside 0 to 32767"},
      {json::parse(R"([-40000,40,800,600])"), "invalid preview bounds: x -40000.0 is outside -32767 to 32767"},
      {json::parse(R"([0,1e300,800,600])"), "invalid preview bounds: y"},
  };
  for (const auto& c : cases) {
    std::string e = error_of("preview_navigate", {{"url", "http://localhost:5173/"}, {"bounds", c.bounds}});
    // Accepted bounds still end in an error, because this application has no windows. Getting as
    // far as that message proves the arguments were read.
    if (c.error.empty()) EXPECT_EQ(e, "Main window not found") << c.bounds.dump();
    else {
      // The common prefix names the argument and the command; the table lists only the part that
      // differs, so the two are searched for separately.
      EXPECT_NE(e.find("invalid args `bounds` for command `preview_navigate`: "), std::string::npos) << e;
      EXPECT_NE(e.find(c.error), std::string::npos) << e;
    }
    // Resize reads its bounds by the same rules, and does so even though there is no view to
    // resize.
    EXPECT_NE(error_of("preview_resize", {{"bounds", json::parse("[1,2]")}}).find("with 4 elements"),
              std::string::npos);
  }
  EXPECT_NE(error_of("preview_resize", {{"bounds", json::parse("[0,0,2.5e9,600]")}}).find("width 2500000000.0"),
            std::string::npos);
}

TEST_F(Commands, WithoutAMainWindowNothingIsCreated) {
  EXPECT_EQ(error_of("preview_navigate", {{"url", "http://localhost:3000"}, {"bounds", {0, 0, 10, 10}}}),
            "Main window not found");
  // The failed call must leave the state lockable, not poisoned, and must not leave a half-made
  // view or a bridge behind.
  auto guard = state.get<preview::PreviewState>().lock();
  ASSERT_TRUE(guard.ok());
  EXPECT_FALSE((*guard)->view);
  EXPECT_FALSE((*guard)->bridge);
}

TEST_F(Commands, WithoutAViewEveryOtherCommandRepliesNull) {
  // Destroy is called twice on purpose: repeating it with nothing left to destroy is still a
  // success with a null reply.
  std::pair<const char*, json> calls[] = {
      {"preview_reload", json::object()},
      {"preview_resize", {{"bounds", {0, 40, 800, 600}}}},
      {"preview_destroy", json::object()},
      {"preview_destroy", json::object()},
      {"preview_execute_js", {{"expression", "throw new Error('x')"}}},
      {"preview_click", {{"selector", "#a"}}},
      {"preview_fill", {{"selector", "#a"}, {"value", "v"}}},
      {"preview_hover", {{"selector", "#a"}}},
      {"preview_inspect", {{"selector", "#a"}}},
      {"preview_snapshot", json::object()},
      {"preview_screenshot", json::object()},
      {"preview_set_color_scheme", {{"scheme", "dark"}}},
  };
  for (auto& [name, args] : calls) {
    Reply r = call(name, args);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    EXPECT_TRUE(r.value().is_null()) << name;
  }
  // Arguments are read before the view is looked for, so a missing or mistyped one is an error
  // even when a well-formed call would reply null.
  EXPECT_NE(error_of("preview_fill", {{"selector", "#a"}}).find("missing required key value"), std::string::npos);
  EXPECT_NE(error_of("preview_click", {{"selector", 5}}).find("invalid args `selector`"), std::string::npos);
}

TEST_F(Commands, APoisonedStateAnswersEveryCommandTheSame) {
  try {
    auto guard = state.get<preview::PreviewState>().lock();
    // The guard has to be a local of the try block: the exception destroys it while unwinding, and
    // that is what poisons the lock. Releasing it normally before the throw would leave the state
    // usable.
    auto held = std::move(guard).value();
    throw std::runtime_error("a command failed half-way");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  // These bounds and this URL are otherwise good enough to reach "Main window not found", so the
  // poisoned lock is noticed before the window is looked for.
  EXPECT_EQ(error_of("preview_navigate", {{"url", "http://localhost:3000"}, {"bounds", {0, 0, 1, 1}}}), poisoned);
  EXPECT_EQ(error_of("preview_destroy", json::object()), poisoned);
  EXPECT_EQ(error_of("preview_snapshot", json::object()), poisoned);
}

TEST(PageScripts, ArgumentsAreJsonLiteralsPutInOnce) {
  EXPECT_EQ(preview::js_string_literal(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(preview::js_string_literal("line\nnext\ttab</script>"), R"("line\nnext\ttab</script>")");
  // The explicit length of 5 keeps the embedded NUL and the x after it; built from the bare
  // literal, the string would end at "nul".
  EXPECT_EQ(preview::js_string_literal(std::string("nul\0x", 5)), R"("nul\u0000x")");

  // A selector holding the value's placeholder keeps it; a value holding the
  // selector's placeholder keeps it too.
  std::string fill = preview::fill_script("input[name='__VAL__']", "__SEL__ \"quoted\"");
  EXPECT_NE(fill.find(R"(document.querySelector("input[name='__VAL__']"))"), std::string::npos) << fill;
  EXPECT_NE(fill.find(R"(el.value = "__SEL__ \"quoted\"";)"), std::string::npos) << fill;

  // Replaced text is not scanned again. The first and last <A> become <B> and stay so, while the
  // <B> already in the template becomes x. Replacing one placeholder after the other over the
  // whole text would give "xxx".
  EXPECT_EQ(preview::fill_placeholders("<A><B><A>", {{"<A>", "<B>"}, {"<B>", "x"}}), "<B>x<B>");
  EXPECT_EQ(preview::fill_placeholders("no placeholders", {{"<A>", "y"}}), "no placeholders");

  // The quote that would end the string literal early comes out escaped, so the whole input stays
  // inside the literal as plain text.
  std::string scheme = preview::color_scheme_script("dark\"; alert(1); \"");
  EXPECT_NE(scheme.find(R"(var scheme = "dark\"; alert(1); \"";)"), std::string::npos) << scheme;
  for (const std::string& s : {preview::click_script("#a"), preview::hover_script("#a"), preview::inspect_script("#a"),
                               preview::fill_script("#a", "b"), preview::color_scheme_script("light")}) {
    EXPECT_EQ(s.find("__SEL__"), std::string::npos);
    EXPECT_EQ(s.find("__VAL__"), std::string::npos);
  }
}

TEST(Agent, PortAndTokenAreWrittenIn) {
  std::string agent = preview::agent_script(40123, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(agent.find("__TALVU_DEVTOOLS_PORT__"), std::string::npos);
  EXPECT_EQ(agent.find("__TALVU_DEVTOOLS_TOKEN__"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // script begins with the line, with the port filled in there as well.
  EXPECT_EQ(agent.rfind("// Talvu developer-tools agent for the bridge on port 40123\n", 0), 0u);
  EXPECT_NE(agent.find("var PORT = 40123;"), std::string::npos);
  EXPECT_NE(agent.find(R"(var TOKEN = "0123456789abcdef0123456789abcdef";)"), std::string::npos);
}

}  // namespace
