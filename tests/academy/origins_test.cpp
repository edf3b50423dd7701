/*
 * Tests which addresses the academy may open and how its commands answer when there is no window
 * or view. The first tests call the host list, the origin check and the script builder as plain
 * functions. The command tests use an app that is not a shell, so the error text shows how far a
 * call got: blocked at the origin check, stopped at a poisoned lock, or ended by the missing main
 * window.
 */
#include <gtest/gtest.h>

#include "academy/manager.hpp"
#include "academy/origins.hpp"
#include "config/app_config.hpp"
#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "recording_sink.hpp"

namespace talvu::academy {
namespace {

TEST(AcademyOrigins, AllowedHostsAreTheMakersSiteAndItsWww) {
  // Read from the configuration, so the expected values follow the configured host.
  const std::string maker = config::ServiceHosts{}.maker_site;
  EXPECT_EQ(allowed_hosts(), (std::vector<std::string>{maker, "www." + maker}));
}

TEST(AcademyOrigins, OnlyHttpsPagesOfTheMakersHostAndItsSubdomainsPass) {
  const std::string m = config::ServiceHosts{}.maker_site;
  const auto hosts = allowed_hosts();
  // A host passes if it equals a listed one or ends with a dot and that host: "learn.eu." plus the
  // host does, "evil" plus the host does not. Port, user part and surrounding blanks do not
  // matter, but a trailing dot on the host does. The maker's name in a path, query, fragment or
  // user part of another host does not count. The upper-case row expects true only when the
  // configured host is talvu.dev, since host case is ignored.
  const std::pair<std::string, bool> cases[] = {
      {"https://" + m + "/", true},
      {"https://" + m, true},
      {"https://www." + m + "/academy/lesson?id=1#top", true},
      {"https://learn.eu." + m + "/x", true},
      {"HTTPS://" + m + "/", true},
      {"https://" + std::string("TALVU.DEV") + "/", m == "talvu.dev"},
      {"https://" + m + ":8443/", true},
      {"https://user:pw@" + m + "/", true},
      {"https://" + m + "./", false},
      {"  https://" + m + "/  ", true},
      {"http://" + m + "/", false},
      {"http://www." + m + "/", false},
      {"wss://" + m + "/", false},
      {"ftp://" + m + "/", false},
      {"https://evil" + m + "/", false},
      {"https://" + m + ".evil.com/", false},
      {"https://evil.com/" + m, false},
      {"https://evil.com/?u=https://" + m, false},
      {"https://evil.com#." + m, false},
      {"https://" + m + "@evil.com/", false},
      {"https://." + m + "/", true},  // an empty label before the dot still ends with "." and the host
      {"https:///", false},
      {"https://", false},
      {"/academy", false},
      {m, false},
      {"", false},
      {"not a url", false},
      {"javascript:location='https://" + m + "'", false},
      {"data:text/html,https://" + m, false},
      {"talvuapp://localhost/index.html", false},
      {"https://127.0.0.1/", false},
      {"https://[::1]/", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_origin(url, hosts), allowed) << url;
}

TEST(AcademyOrigins, InitScriptMarksThePageAndGuardsTheSessionScript) {
  const auto hosts = std::vector<std::string>{"talvu.dev", "www.talvu.dev"};
  // Two lines, to show that the script is inserted unchanged: only its first line gets the
  // wrapper's indent.
  std::string with = init_script("let token = 'abc';\nwindow.session = token;", hosts);
  // rfind from position 0 is a starts-with test. The marker comes before the guard, so a page is
  // marked even where the guard then returns.
  EXPECT_EQ(with.rfind("(function () {\n  window.__talvu_academy = true;\n", 0), 0u) << with;
  // The hosts reach the guard as a JSON array, and its return skips the session script that
  // follows.
  EXPECT_NE(with.find(R"((window.location, ["talvu.dev","www.talvu.dev"])) return;)"), std::string::npos) << with;
  EXPECT_NE(with.find("\n  let token = 'abc';\nwindow.session = token;\n})();"), std::string::npos) << with;
  EXPECT_EQ(with.substr(with.size() - 5), "})();");

  std::string without = init_script(std::nullopt, hosts);
  // Without a session script its place holds just the indent, and the guard and closing stay the
  // same.
  EXPECT_NE(without.find(" return;\n  \n})();"), std::string::npos) << without;
}

// Emitted events and those sent through event_sink() land in one recorder, so a single look at it
// covers both ways.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, Json payload) override { sink->emit(event, std::move(payload)); }
  std::shared_ptr<EventSink> event_sink() override { return sink; }
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
};

TEST(AcademyCommands, WithoutAWindowOrAViewTheyAnswerAsPromised) {
  CommandTable table;
  register_commands(table);
  AppState state;
  state.provide<academy::AcademyState>(std::make_shared<AcademyState>());
  RecordingApp app;  // not a shell: there is no main window
  CommandContext ctx{state, app};
  // Calls the handler directly and returns its reply, which fits only commands registered as Sync,
  // hence the check.
  auto run = [&](const char* name, json args) {
    const CommandSpec* spec = table.find(name);
    EXPECT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->execution, Execution::Sync);
    return spec->handler(Invocation{name, std::move(args)}, ctx);
  };
  const json bounds = {{"x", 0}, {"y", 40}, {"width", 800}, {"height", 600}};
  const std::string maker = config::ServiceHosts{}.maker_site;

  // The origin check comes first and repeats the address as sent.
  auto blocked = run("academy_navigate", {{"url", "http://" + maker + "/ X"}, {"bounds", bounds}});
  // The blank inside the address comes back as it was sent, neither encoded nor cut off.
  EXPECT_EQ(blocked.error(), "Navigation blocked: http://" + maker + "/ X is not an allowed origin");
  EXPECT_EQ(run("academy_navigate", {{"url", "::"}, {"bounds", bounds}}).error(),
            "Navigation blocked: :: is not an allowed origin");
  // This one passes the origin check and fails only for want of a window: neither bounds given as
  // an array in the order x, y, width, height nor a null sessionJs is what it complains about.
  auto allowed = run("academy_navigate", {{"url", "https://" + maker + "/"}, {"bounds", json::array({0, 40, 800, 600})},
                                          {"sessionJs", nullptr}});
  EXPECT_EQ(allowed.error(), "Main window not found");

  // With no view to act on, these succeed with a JSON null instead of reporting an error.
  for (const char* name : {"academy_reload", "academy_destroy"}) EXPECT_EQ(run(name, json::object())->dump(), "null");
  EXPECT_EQ(run("academy_resize", {{"bounds", bounds}})->dump(), "null");
  EXPECT_EQ(run("academy_execute_js", {{"expression", "1+1"}})->dump(), "null");
  EXPECT_TRUE(app.sink->events().empty());

  // Bounds are read like the preview's, under their own name.
  EXPECT_NE(run("academy_resize", {{"bounds", "x"}}).error().find("expected struct AcademyBounds"), std::string::npos);
  // Three elements are too few and five, below, too many; each case has its own message.
  EXPECT_NE(run("academy_resize", {{"bounds", json::array({0, 40, 800})}}).error().find(
                "expected struct AcademyBounds with 4 elements"),
            std::string::npos);
  EXPECT_NE(run("academy_resize", {{"bounds", json::array({0, 40, 800, 600, 1})}}).error().find(
                "expected fewer elements in array"),
            std::string::npos);
  EXPECT_NE(run("academy_resize", {{"bounds", {{"x", 0}, {"y", 0}, {"width", 1}}}}).error().find("missing field `height`"),
            std::string::npos);
  // Negative positions and zero sizes are valid bounds: this is how a view is parked off the
  // window.
  EXPECT_TRUE(run("academy_resize", {{"bounds", {{"x", -9999}, {"y", -9999}, {"width", 0}, {"height", 0}}}}).ok());
}

TEST(AcademyCommands, PoisonedStateAnswersEveryCommand) {
  AcademyState state;
  // The exception unwinds past the guard g while it holds the lock, which is what poisons the
  // state; the catch only lets the test go on.
  try {
    auto g = state.lock();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  const std::string maker = config::ServiceHosts{}.maker_site;
  RecordingApp app;
  // The origin check still comes first.
  EXPECT_EQ(navigate(state, app, nullptr, "http://x/", {}, std::nullopt).error(),
            "Navigation blocked: http://x/ is not an allowed origin");
  // This app has no main window either, yet the answer is the poisoned lock, so the lock is taken
  // before the window is looked up.
  EXPECT_EQ(navigate(state, app, nullptr, "https://" + maker + "/", {}, std::nullopt).error(), poisoned);
  // Without a view these four would succeed on a healthy state, so the errors show that the lock
  // is checked before the view.
  EXPECT_EQ(reload(state).error(), poisoned);
  EXPECT_EQ(resize(state, {}).error(), poisoned);
  EXPECT_EQ(destroy(state).error(), poisoned);
  EXPECT_EQ(execute_js(state, "1").error(), poisoned);
}

}  // namespace
}  // namespace talvu::academy
