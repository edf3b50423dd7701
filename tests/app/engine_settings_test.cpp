#include "platform/webview/engine_settings.hpp"

#include <gtest/gtest.h>

namespace talvu::webview::engine_settings {
namespace {

TEST(EngineSettings, AccelerationFollowsTheGpuUnlessOverridden) {
  struct Case {
    const char* override_value;
    bool has_gpu;
    WebKitHardwareAccelerationPolicy expected;
  };
  const Case cases[] = {
      {"", true, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
      {"", false, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"always", false, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
      {"never", true, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      // Anything else is the automatic choice, not a failure.
      {"ALWAYS", false, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
      {"on-demand", true, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acceleration_policy(c.override_value, c.has_gpu), c.expected)
        << "override \"" << c.override_value << "\", gpu " << c.has_gpu;
}

}  // namespace
}  // namespace talvu::webview::engine_settings
