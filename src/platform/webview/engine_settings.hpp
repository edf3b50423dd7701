#pragma once
// How the web engine is set up for the app's own pages: the memory it keeps for
// caches and whether it composites through OpenGL.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace talvu::webview::engine_settings {

// Without a GPU, OpenGL is Mesa's software renderer: compositing through it costs
// far more CPU and memory (a set of GL buffers per composited layer, each
// terminal's canvases among them) than painting on the CPU, and its shaders are
// compiled before the first frame. So hardware acceleration is used only where a
// GPU render node exists. TALVU_HARDWARE_ACCELERATION ("always" or "never")
// overrides the choice; any other value is the automatic choice.
WebKitHardwareAccelerationPolicy acceleration_policy(std::string_view override_value, bool has_gpu);

// Whether the machine has a GPU render node (/dev/dri/renderD*).
bool has_gpu_render_node();

// The policy of this process, decided once from the machine and the environment.
WebKitHardwareAccelerationPolicy process_policy();

// Without acceleration the engine never shares GL buffers with this process, so
// its DMA-BUF renderer (whose set-up starts Mesa's software renderer on the main
// thread, before any window) is switched off through the engine's environment
// switch, unless the environment already sets it. Call before any thread starts:
// it changes the environment. It also fixes the allocator's bound for the engine's
// processes (see `sys::tunables_with_fixed_mmap_threshold`). Programs started for
// the user get the environment back as it was (`sys::user_environment`). Without
// acceleration it also switches GTK's OpenGL off, here and in the engine's
// processes, and keeps the GL driver out of this process (`keep_gl_driver_out`).
void prepare_environment();

// Without acceleration nothing in this process draws through EGL, yet the engine
// sets up an EGL display here as it launches a web process: with Mesa's software
// renderer that loads and links LLVM, about 20 MiB of memory. This leaves this
// process's EGL without a driver (the environment is as it was afterwards).
// `prepare_environment` calls it when acceleration is off; it must come before any
// EGL call and before any thread starts. False when there is no EGL library to
// prepare.
bool keep_gl_driver_out();

// Hands a link or a file to the desktop's default handler, which gets the user's
// environment without the engine's settings.
bool launch_default_for_uri(const std::string& uri, GError** error);

// A new web context for the app's pages. Its caches are the smallest: the pages
// come from the program itself and never go back or forward. Its web processes
// check their memory as `web_process_memory_checks` says, and load the app's addon
// (`web_process_addon_directory`) with `web_process_settings`.
WebKitWebContext* new_context();

// A web process measures its own memory on its page's main thread, and each time
// the page stopped for 35-50 ms (a dropped frame or three, and a key typed meanwhile
// echoed that much later), even with the limits far from reached. The engine does
// it every 30 s by default; these settings do it every 2 minutes and keep the
// engine's limits. A process that grows past them is acted on up to 2 minutes later.
WebKitMemoryPressureSettings* web_process_memory_checks();

// The directory of the app's addon for the engine's web processes: "web-process"
// beside the program. Empty when there is none (a test's program, or a copy of the
// program on its own): the engine then runs with its own settings.
std::optional<std::filesystem::path> web_process_addon_directory(const std::filesystem::path& executable);

// What the addon is told, as a floating a{sv} (keys in web_process_settings.hpp).
GVariant* web_process_settings();

// A web view's settings, before it loads anything.
void tune_view(WebKitWebView* view);

}  // namespace talvu::webview::engine_settings
