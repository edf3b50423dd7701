#include "platform/webview/engine_settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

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

void prepare_environment() {
  if (process_policy() == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
}

bool before_toolkit_init() {
  if (process_policy() != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER || std::getenv("GDK_GL")) return false;
  setenv("GDK_GL", "disable", /*overwrite=*/0);
  return true;
}

void after_toolkit_init(bool switched_gl_off) {
  if (switched_gl_off) unsetenv("GDK_GL");
}

void tune_context(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

void tune_view(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), process_policy());
}

}  // namespace talvu::webview::engine_settings
