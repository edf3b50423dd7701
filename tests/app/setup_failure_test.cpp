#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/webview/addons_system.hpp"
#include "platform/webview/shell.hpp"

namespace {

// The toolkit started and a shell's configuration for a scheme of the tests' own.
talvu::webview::ShellConfig test_shell_config() {
  int argc = 0;
  char** argv = nullptr;
  if (!talvu::webview::Shell::init_toolkit(&argc, &argv)) std::_Exit(3);
  talvu::webview::ShellConfig config;
  config.scheme = "talvutest";
  config.origin = "talvutest://localhost";
  return config;
}

// A program's own `fatal` callback, which says what it was told and ends.
void report_and_exit(const std::string& message) {
  std::fprintf(stderr, "reported: %s\n", message.c_str());
  std::_Exit(101);
}

// Runs a shell whose setup hook fails; the process must end inside run().
void run_failing_shell(const std::function<void(talvu::webview::ShellConfig&)>& adjust) {
  auto config = test_shell_config();
  adjust(config);
  talvu::webview::Shell shell(std::move(config));
  shell.run();
  std::_Exit(0);
}

// A setup hook that fails ends the process with the error and status 101, before
// the loop runs; the same happens without a `fatal` callback of the program's own.
TEST(ShellSetupDeathTest, FailingSetupEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_failing_shell([](auto& config) {
                config.setup = [] { throw std::runtime_error("the menu could not be built"); };
              }),
              ::testing::ExitedWithCode(101), "Failed to setup app: the menu could not be built");
  EXPECT_EXIT(run_failing_shell([](auto& config) {
                config.setup = [] { throw std::runtime_error("no window"); };
                config.fatal = report_and_exit;
              }),
              ::testing::ExitedWithCode(101), "reported: Failed to setup app: no window");
}

// An add-on operation registered twice stops start-up like a clash in the command
// table, instead of the later handler silently answering for both.
TEST(ShellSetupDeathTest, AnAddOnRegisteredTwiceEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto config = test_shell_config();
        config.fatal = report_and_exit;
        talvu::webview::Shell shell(std::move(config));
        auto answer = [](talvu::webview::AddonCall&) -> talvu::Reply { return talvu::Json(nullptr); };
        shell.add_addon("probe|op", answer);
        shell.add_async_addon("probe|op", [](talvu::webview::AddonCall&, talvu::Dispatcher::ReplyFn) {});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "reported: Failed to setup app: add-on operation registered more than once: probe\\|op");
}

// The open check runs in time and stack linear in the address: a backtracking
// matcher once recursed per character and a long address overflowed the stack.
TEST(ShellOpen, LongAddressesAreJudgedWithoutRecursion) {
  std::string tail(1 << 20, 'b');
  EXPECT_TRUE(talvu::webview::shell_open_allowed("https://a" + tail));
  EXPECT_TRUE(talvu::webview::shell_open_allowed("mailto:a" + tail));
  EXPECT_FALSE(talvu::webview::shell_open_allowed("file:///" + tail));
  EXPECT_FALSE(talvu::webview::shell_open_allowed("https://"));
  EXPECT_FALSE(talvu::webview::shell_open_allowed("javascript:alert(1)"));
}

}  // namespace
