#pragma once

// The web-view application shell: GTK windows each hosting one web view, the
// internal scheme that serves the embedded pages, page-to-native invocation with
// JSON replies, events to the pages from any thread, and the add-on operations.
// It knows nothing of the program's subsystems: program commands are handed to the
// `invoke` callback.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/dispatcher.hpp"
#include "core/page_events.hpp"
#include "platform/webview/child_view.hpp"
#include "platform/webview/menu.hpp"

namespace talvu::webview {

struct WindowSpec {
  std::string label;
  std::string url;  // full address of the page
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  unsigned background_rgba = 0x08080aff;
  // A window the shell draws itself, without a page or a web process of its own:
  // called for every frame with the drawing area's size and the seconds since the
  // window was created. The whole window is a drag region. Empty: the window
  // shows the page at `url`.
  std::function<void(cairo_t*, int width, int height, double seconds)> paint;
};

// One size of the application icon: straight RGBA pixels, rows top to bottom.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct ShellConfig {
  std::string scheme;  // "talvuapp"
  std::string origin;  // "talvuapp://localhost"
  std::string app_name;      // what automation sessions see ("talvu")
  std::string product_name;  // what people see ("Talvu")
  std::string app_version;
  std::vector<WindowSpec> windows;
  // Given to every window the process opens, dialogs included.
  std::vector<IconImage> icons;
  // The pages have one dark theme; the native parts (menu bar, dialogs) follow it.
  bool prefer_dark_theme = true;
  bool automation = false;
  std::function<SchemeResponse(std::string_view uri)> serve;
  // May a page of window `label` (served from the app's own origin or not) call the
  // add-on operation "<add-on>|<op>"?
  std::function<bool(std::string_view op, std::string_view label, bool local)> permit;
  // The program's own commands.
  std::function<Handled(Invocation, Caller, Dispatcher::ReplyFn)> invoke;
  // Runs once on the main thread after the windows exist, before the loop.
  std::function<void()> setup;
  // Ends the process when the windows cannot be created or the setup hook throws;
  // gets "Failed to setup app: " and the error. Without it: standard error and
  // status 101.
  std::function<void(const std::string& message)> fatal;
};

class Shell;

// An add-on operation: arguments in, a JSON value or an error text out. Runs on
// the main thread, under the commands' guard, and reads its arguments through the
// commands' reader ("plugin:<add-on>|<op>" is the command name its texts show).
struct AddonCall {
  Shell& shell;
  std::string window_label;  // the calling page's window
  const Invocation& invocation;
  Args args{invocation};
};
using AddonHandler = std::function<Reply(AddonCall&)>;
// An add-on operation that answers later, from any thread, exactly once. It must
// copy what it needs of the call before returning.
using AsyncAddonHandler = std::function<void(AddonCall&, Dispatcher::ReplyFn)>;

class Shell final : public AppHandle {
 public:
  // Initialises GTK; false when there is no display.
  static bool init_toolkit(int* argc, char*** argv);

  explicit Shell(ShellConfig config);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // An operation is registered once; a second registration under a taken name ends
  // the process through the fatal hook, like a clash in the command table.
  void add_addon(std::string operation, AddonHandler handler);
  void add_async_addon(std::string operation, AsyncAddonHandler handler);

  // Creates the web views of the windows that show pages and starts loading them,
  // so that their web processes start while the rest of the program and the
  // windows are set up. The page scripts must be added before; `run` does it when
  // nobody did.
  void start_pages();
  // Creates the windows, runs the setup hook and enters the main loop. Returns the
  // loop's exit code when the last window has closed or exit was asked for.
  int run();
  void exit(int code);

  // AppHandle
  void emit(std::string_view event, Json payload) override;
  void wait_for_room() override { events_.wait_for_room(); }
  std::shared_ptr<EventSink> event_sink() override;

  // Sets the application menu, shown above the main window's page. Main thread.
  void set_app_menu(const std::vector<Submenu>& menu, MenuHandler handler);
  // Called once when the main window's page has first finished loading.
  void on_main_page_loaded(std::function<void()> fn) { main_loaded_ = std::move(fn); }
  // Page scripts injected into the app's own windows beside the bridge.
  void add_page_script(std::string source) { page_scripts_.push_back(std::move(source)); }
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The program's own executable as it was at start-up: an installed update replaces
  // the file, and a restart must start the new one.
  const std::string& executable() const { return executable_; }
  void set_executable(std::string path) { executable_ = std::move(path); }
  void set_arguments(std::vector<std::string> args) { arguments_ = std::move(args); }

  void post_to_main(std::function<void()> fn) override { run_on_main(std::move(fn)); }
  Result<std::shared_ptr<talvu::ChildView>> add_child_view(std::string_view window_label, ChildViewSpec spec) override;

  // Window access (main thread only).
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  void close_window(std::string_view label);

  // Shows a dialog the shell opened, or one a toolkit call just put up, and gives it
  // the keyboard once it is on screen. Main thread.
  static void focus_when_mapped(GtkWidget* window);
  static std::vector<GtkWindow*> toplevels();

  // Runs `fn` on the main thread: now when called there, else queued.
  static void run_on_main(std::function<void()> fn);
  // The icons of every window that has none of its own, those already open too.
  // Main thread only.
  static void set_window_icons(const std::vector<IconImage>& icons);
  static bool on_main_thread();

 private:
  struct Window {
    Shell* shell;
    std::string label;
    GtkWidget* gtk_window = nullptr;
    WebKitWebView* view = nullptr;  // none in a window the shell draws itself
    WebKitUserContentManager* content = nullptr;
    GtkWidget* box = nullptr;      // menu bar (main window only) above the page
    GtkWidget* overlay = nullptr;  // the page, with child views over it
    GtkWidget* menubar = nullptr;
    std::string key;            // held only by the bridge injected into the page
    std::string followed_link;  // the last address the user clicked through to
    int events_key = 0;  // its queue of events on their way
  };

  void start_page(Window& w, const WindowSpec& spec);
  void create_window(Window& w, const WindowSpec& spec);
  void refuse_taken_addon(const std::string& operation) const;
  void call_addon(const Window& w, Invocation inv, Dispatcher::ReplyFn answer);
  void flush_events();
  static void on_events_delivered(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static void on_window_destroy(GtkWidget* widget, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static bool is_web_address(std::string_view uri);
  static void open_outside(const std::string& uri);
  static void on_menu_item(GtkMenuItem* item, gpointer data);
  void activate_menu_item(MenuItemKind kind, const std::string& id);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);
  void handle_message(Window& w, const std::string& text, WebKitScriptMessageReply* reply, JSCContext* js);
  bool is_local(WebKitWebView* view) const;

  ShellConfig config_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  bool pages_started_ = false;
  std::map<std::string, AddonHandler, std::less<>> addons_;
  std::map<std::string, AsyncAddonHandler, std::less<>> async_addons_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;

  PageEventQueue events_;
  int next_events_key_ = 0;
  std::size_t dropped_reported_ = 0;
  std::shared_ptr<EventSink> sink_;
  MenuHandler menu_handler_;
  std::function<void()> main_loaded_;
  std::vector<std::string> page_scripts_;
  std::vector<std::string> arguments_;
  std::string executable_;
  GtkAccelGroup* accel_group_ = nullptr;
};

}  // namespace talvu::webview
