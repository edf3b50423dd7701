#include "platform/webview/engine_settings.hpp"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/system/engine_env.hpp"
#include "platform/webview/web_process_settings.hpp"

namespace talvu::webview::engine_settings {

WebKitHardwareAccelerationPolicy acceleration_policy(std::string_view override_value, bool has_gpu) {
  if (override_value == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (override_value == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  return has_gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

bool has_gpu_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

WebKitHardwareAccelerationPolicy process_policy() {
  static const WebKitHardwareAccelerationPolicy policy = [] {
    const char* value = std::getenv("TALVU_HARDWARE_ACCELERATION");
    return acceleration_policy(value ? value : "", has_gpu_render_node());
  }();
  return policy;
}

bool keep_gl_driver_out() {
  // libglvnd reads its list of vendors from the environment once, at the first EGL
  // call that needs it. Making that call here with a list that names no vendor leaves
  // this process's EGL without any, for good; the variable is put back at once, so
  // the engine's processes started later (the web process needs an EGL display) and
  // the user's programs find their vendors as usual. A libEGL that is not glvnd's
  // ignores the variable and loads no driver for this call either.
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!egl) return false;
  using QueryString = const char* (*)(void* display, int name);
  auto query_string = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"));
  if (!query_string) return false;
  constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const std::optional<std::string> saved = sys::env_value(kVendorFiles);
  setenv(kVendorFiles, "/dev/null", /*overwrite=*/1);
  constexpr int kEglExtensions = 0x3055;
  query_string(nullptr, kEglExtensions);  // EGL_NO_DISPLAY: the client extensions, from every vendor
  if (saved)
    setenv(kVendorFiles, saved->c_str(), /*overwrite=*/1);
  else
    unsetenv(kVendorFiles);
  return true;
}

void prepare_environment() {
  // Without a GPU the web engine composites with Mesa's software renderer, which by
  // default wakes a thread per core for every frame. For a window of this size one
  // thread is enough, and the others only contend with the page's own work (and with
  // everything else on a busy machine): a terminal flood took twice the CPU and half
  // again the time. The variable means nothing to a hardware driver; a value the user
  // set is kept, and the programs started for the user never see ours.
  if (!std::getenv("LP_NUM_THREADS")) sys::set_for_engine("LP_NUM_THREADS", "1");
  if (process_policy() == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) {
    if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) sys::set_for_engine("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // GTK starts OpenGL as it opens the display, to pick a visual that suits GL,
    // here and in every web process (which opens the display too): with Mesa's
    // software renderer that loads and links LLVM on the main thread before any
    // window exists, and sets up a GLX screen that nothing draws to. The engine's
    // own drawing goes through EGL and does not need it.
    if (!std::getenv("GDK_GL")) sys::set_for_engine("GDK_GL", "disable");
    keep_gl_driver_out();
  }
  sys::set_for_engine("GLIBC_TUNABLES", sys::tunables_with_fixed_mmap_threshold(sys::env_value("GLIBC_TUNABLES")));
}

bool launch_default_for_uri(const std::string& uri, GError** error) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : sys::engine_overrides()) {
    if (value)
      g_app_launch_context_setenv(context, name.c_str(), value->c_str());
    else
      g_app_launch_context_unsetenv(context, name.c_str());
  }
  bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, error);
  g_object_unref(context);
  return launched;
}

namespace {

// A terminal flood frees and refills the web process's script heap many times a
// second; the engine's allocator, left to itself, gives its empty pages back within
// a few tenths of a second, and every one of them is faulted in again on the page's
// thread. Three seconds spans a flood's churn; an idle page still gives its memory
// back within seconds. Measured on a flood: the page's thread spent about 6 % less
// time.
constexpr std::uint64_t kFreePageDelayMs = 3000;

void on_initialize_web_extensions(WebKitWebContext* context, gpointer) {
  // Looked up once: a web process starts on the way to the first screen, and more
  // follow (a reload, a crashed page) where the answer is the same.
  static const std::optional<std::filesystem::path> directory = [] {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::nullopt : web_process_addon_directory(executable);
  }();
  if (!directory) return;
  webkit_web_context_set_web_extensions_directory(context, directory->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, web_process_settings());
}

}  // namespace

std::optional<std::filesystem::path> web_process_addon_directory(const std::filesystem::path& executable) {
  std::error_code ec;
  auto directory = executable.parent_path() / "web-process";
  if (!std::filesystem::is_directory(directory, ec)) return std::nullopt;
  return directory;
}

GVariant* web_process_settings() {
  GVariantDict settings;
  g_variant_dict_init(&settings, nullptr);
  g_variant_dict_insert_value(&settings, web_process::kFreePageDelayKey, g_variant_new_uint64(kFreePageDelayMs));
  return g_variant_dict_end(&settings);
}

WebKitMemoryPressureSettings* web_process_memory_checks() {
  constexpr double kCheckEverySeconds = 120;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, kCheckEverySeconds);
  return settings;
}

WebKitWebContext* new_context() {
  WebKitMemoryPressureSettings* checks = web_process_memory_checks();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", checks, nullptr));
  webkit_memory_pressure_settings_free(checks);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), nullptr);
  return context;
}

void tune_view(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), process_policy());
}

}  // namespace talvu::webview::engine_settings
