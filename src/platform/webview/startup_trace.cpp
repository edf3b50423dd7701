/*
 * Appends timed start-up milestones to a trace file. Load and map signals lead to mark, which
 * stamps a name with the clock and hands it to write_line. The first mapping of the main window
 * also starts a polling loop between ask_page_marks and on_page_marks, which ends once the page
 * returns its marks, the script fails or the tries run out.
 */
#include "platform/webview/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace talvu::webview::startup_trace {

namespace {

// The page's marks and navigation steps as "<name> <wall-clock ms>" lines, or ""
// while its first screen has not been painted yet.
constexpr const char* kPageMarks = R"JS((() => {
  if (performance.getEntriesByName('talvu:first-screen').length === 0) return '';
  const at = (t) => (performance.timeOrigin + t).toFixed(1);
  const lines = ['page:time-origin ' + performance.timeOrigin.toFixed(1)];
  const nav = performance.getEntriesByType('navigation')[0];
  if (nav) {
    lines.push('page:response-end ' + at(nav.responseEnd));
    lines.push('page:dom-interactive ' + at(nav.domInteractive));
    lines.push('page:dom-content-loaded ' + at(nav.domContentLoadedEventEnd));
  }
  for (const e of performance.getEntriesByType('paint')) lines.push('page:' + e.name + ' ' + at(e.startTime));
  for (const e of performance.getEntriesByType('mark')) lines.push('page:' + e.name + ' ' + at(e.startTime));
  return lines.join('\n');
})())JS";

constexpr unsigned kPageMarksEveryMs = 250;
// Retries after the first ask: counting down from 80 to 0 gives 81 asks, so page-marks-missing
// comes after at least 81 * 250 ms = 20.25 s.
constexpr int kPageMarksTries = 80;

// The variable is read once, at the first call. A file that cannot be opened turns tracing off
// just as an unset or empty variable does.
FILE* trace_file() {
  static FILE* file = [] {
    const char* path = std::getenv("TALVU_STARTUP_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

void write_line(std::string_view line) {
  static std::mutex lock;
  FILE* f = trace_file();
  if (!f) return;
  // The page's marks arrive as one text of several lines, and holding the lock across it keeps
  // other threads' marks from landing in between.
  std::lock_guard guard(lock);
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

void ask_page_marks(WebKitWebView* view, int tries_left);

void on_page_marks(GObject* source, GAsyncResult* result, gpointer data) {
  int tries_left = GPOINTER_TO_INT(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    write_line(std::string("page-marks-failed ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  if (*text) write_line(text);
  else if (tries_left > 0) ask_page_marks(WEBKIT_WEB_VIEW(source), tries_left - 1);
  else write_line("page-marks-missing");
  g_free(text);
  g_object_unref(value);
}

struct Ask {
  WebKitWebView* view;
  int tries_left;
};

// One ask per timer: the callback frees its Ask and removes itself, and on_page_marks sets the
// next timer only after an empty answer, so asks never overlap.
void ask_page_marks(WebKitWebView* view, int tries_left) {
  g_timeout_add(kPageMarksEveryMs, [](gpointer p) -> gboolean {
    auto* ask = static_cast<Ask*>(p);
    webkit_web_view_evaluate_javascript(ask->view, kPageMarks, -1, nullptr, nullptr, nullptr, on_page_marks,
                                        GINT_TO_POINTER(ask->tries_left));
    delete ask;
    return G_SOURCE_REMOVE;
  }, new Ask{view, tries_left});
}

}  // namespace

bool enabled() { return trace_file() != nullptr; }

void mark(std::string_view name) {
  if (!enabled()) return;
  using namespace std::chrono;
  // Wall-clock milliseconds since 1970, the same scale as performance.timeOrigin plus an offset in
  // the page's marks.
  double ms = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
  char at[32];
  std::snprintf(at, sizeof at, " %.1f", ms);
  write_line(std::string(name) + at);
}

void watch_main_page(WebKitWebView* view) {
  if (!enabled()) return;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) mark("main-page-committed");
                     if (event == WEBKIT_LOAD_FINISHED) mark("main-page-finished");
                   }),
                   nullptr);
}

void watch_main_window(GtkWidget* window, WebKitWebView* view) {
  if (!enabled()) return;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer v) -> gboolean {
                     static bool seen = false;
                     // A window hidden and shown again maps again, and only the first time counts.
                     // Returning FALSE lets other handlers see the event.
                     if (seen) return FALSE;
                     seen = true;
                     mark("main-window-mapped");
                     ask_page_marks(WEBKIT_WEB_VIEW(v), kPageMarksTries);
                     return FALSE;
                   }),
                   view);
}

}  // namespace talvu::webview::startup_trace
