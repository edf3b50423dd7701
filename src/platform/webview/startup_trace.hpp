#pragma once
// Milestones of start-up, written as "<name> <wall-clock ms>" lines to the file
// TALVU_STARTUP_TRACE names, for the start-up benchmark to lay side by side with
// its own clock. Without that variable every call is a no-op.
#include <string_view>

#include <webkit2/webkit2.h>

namespace talvu::webview::startup_trace {

bool enabled();
void mark(std::string_view name);
// Marks the main page's load steps.
void watch_main_page(WebKitWebView* view);
// Marks the main window's first mapping; a while after that, copies the page's own
// performance marks into the trace.
void watch_main_window(GtkWidget* window, WebKitWebView* view);

}  // namespace talvu::webview::startup_trace
