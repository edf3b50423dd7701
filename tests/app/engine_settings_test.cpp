#include "platform/webview/engine_settings.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/webview/web_process_settings.hpp"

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

// What a program of this process gets from EGL's default display: whether there is
// one, and whether Mesa's LLVM came with it.
struct EglOutcome {
  bool display = false;
  bool llvm_loaded = false;
};

EglOutcome default_display() {
  EglOutcome out;
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY);
  if (!egl) return out;
  using GetDisplay = void* (*)(void*);
  using Initialize = unsigned (*)(void*, int*, int*);
  auto get_display = reinterpret_cast<GetDisplay>(dlsym(egl, "eglGetDisplay"));
  auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
  void* display = get_display ? get_display(nullptr) : nullptr;
  out.display = display != nullptr;
  if (display && initialize) initialize(display, nullptr, nullptr);
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  out.llvm_loaded = text.str().find("libLLVM") != std::string::npos;
  return out;
}

TEST(EngineSettings, KeepsTheGlDriverOutOfThisProcessAndPutsTheEnvironmentBack) {
  // Each case runs in a child of its own: the choice of vendors is made once per process.
  // Left alone, the process gets a display (the web process needs one): so the
  // absence of one below is the call's doing.
  EXPECT_EXIT(std::exit(default_display().display ? 0 : 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json", 1);
        if (!keep_gl_driver_out()) std::exit(2);
        const char* after = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        if (!after || std::strcmp(after, "/usr/share/glvnd/egl_vendor.d/50_mesa.json") != 0) std::exit(3);
        const EglOutcome egl = default_display();
        std::exit(egl.display ? 4 : egl.llvm_loaded ? 5 : 0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        keep_gl_driver_out();
        std::exit(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") ? 3 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// The engine keeps its own value, with a warning, for a setting it refuses: the
// checks are only as rare as they say if it took the interval.
TEST(EngineSettings, WebProcessesCheckTheirMemoryEveryTwoMinutesWithTheEnginesLimits) {
  static int refused = 0;
  refused = 0;
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++refused;
      },
      nullptr);
  WebKitMemoryPressureSettings* checks = web_process_memory_checks();
  g_log_set_default_handler(previous, nullptr);
  WebKitMemoryPressureSettings* engine = webkit_memory_pressure_settings_new();
  EXPECT_EQ(refused, 0);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(checks), 120.0);
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(checks),
            webkit_memory_pressure_settings_get_memory_limit(engine));
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(checks),
                   webkit_memory_pressure_settings_get_strict_threshold(engine));
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(checks),
                   webkit_memory_pressure_settings_get_kill_threshold(engine));
  webkit_memory_pressure_settings_free(engine);
  webkit_memory_pressure_settings_free(checks);
}

TEST(EngineSettings, TheWebProcessAddonIsFoundBesideTheProgramOnly) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "engine-settings-addon";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_EQ(web_process_addon_directory(dir / "talvu"), std::nullopt);
  std::filesystem::create_directory(dir / "web-process");
  EXPECT_EQ(web_process_addon_directory(dir / "talvu"), dir / "web-process");
  std::filesystem::remove_all(dir);
}

// The addon, loaded as the engine loads it, sets the engine's allocator from what
// the app hands it, and leaves it alone when what it gets is not that.
TEST(EngineSettings, TheWebProcessAddonSetsHowLongFreedPagesStay) {
  auto* delay = static_cast<std::uint64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
  if (!delay) GTEST_SKIP() << "this web engine's allocator has no such setting";
  void* addon = dlopen(TALVU_WEB_PROCESS_ADDON, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(addon, nullptr) << dlerror();
  using Initialize = void (*)(void*, const GVariant*);
  auto initialize = reinterpret_cast<Initialize>(dlsym(addon, "webkit_web_extension_initialize_with_user_data"));
  ASSERT_NE(initialize, nullptr);
  const std::uint64_t engine_default = *delay;

  GVariant* settings = g_variant_ref_sink(web_process_settings());
  std::uint64_t ms = 0;
  ASSERT_TRUE(g_variant_lookup(settings, web_process::kFreePageDelayKey, "t", &ms));
  EXPECT_GT(ms, 0u);
  initialize(nullptr, settings);
  EXPECT_EQ(*delay, ms * 1000 * 1000);
  g_variant_unref(settings);

  *delay = engine_default;
  auto with = [](const char* text) { return g_variant_ref_sink(g_variant_new_parsed(text)); };
  GVariant* unusable[] = {
      with("@a{sv} {}"),
      with("{'free-page-delay-ms': <'3000'>}"),
      with("{'free-page-delay-ms': <uint64 3600000>}"),
      with("('free-page-delay-ms', uint64 3000)"),
  };
  initialize(nullptr, nullptr);
  EXPECT_EQ(*delay, engine_default) << "no settings";
  for (GVariant* v : unusable) {
    initialize(nullptr, v);
    gchar* printed = g_variant_print(v, TRUE);
    EXPECT_EQ(*delay, engine_default) << printed;
    g_free(printed);
    g_variant_unref(v);
  }
  dlclose(addon);
}

}  // namespace
}  // namespace talvu::webview::engine_settings
