// Loaded by the web engine into each of its web processes, before any page: it
// applies the settings the app hands over that only code inside those processes
// can reach. It takes nothing from the pages and gives them nothing.
#include <dlfcn.h>

#include <cstdint>

#include <glib.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/webview/web_process_settings.hpp"

namespace {

// The engine's allocator gives a page of memory back to the system once the page
// has stayed empty this long (nanoseconds of its clock). Its default, a few tenths
// of a second, suits a browser's tabs; a terminal flood frees and refills the
// script heap's pages many times a second, and each page given back too soon is
// faulted in and zeroed again on the page's thread. The setting is an exported
// variable of the engine: an engine without it is left as it is.
constexpr const char* kFreePageDelaySymbol = "pas_scavenger_max_epoch_delta";

void keep_free_pages_for(std::uint64_t ms) {
  auto* delay = static_cast<std::uint64_t*>(dlsym(RTLD_DEFAULT, kFreePageDelaySymbol));
  if (!delay) return;
  // The allocator's own thread reads it meanwhile.
  __atomic_store_n(delay, ms * 1000 * 1000, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* /*extension*/,
                                                                               const GVariant* user_data) {
  if (!user_data) return;
  auto* settings = const_cast<GVariant*>(user_data);
  if (!g_variant_is_of_type(settings, G_VARIANT_TYPE_VARDICT)) return;
  guint64 ms = 0;
  if (g_variant_lookup(settings, talvu::webview::web_process::kFreePageDelayKey, "t", &ms) &&
      ms <= talvu::webview::web_process::kFreePageDelayMaxMs)
    keep_free_pages_for(ms);
}
