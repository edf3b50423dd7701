#include "platform/webview/shell.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "core/json_limits.hpp"
#include "core/secret.hpp"
#include "platform/log/log.hpp"
#include "platform/webview/bridge_script.hpp"
#include "platform/webview/engine_settings.hpp"
#include "platform/webview/startup_trace.hpp"

namespace talvu::webview {

namespace {

constexpr const char* kHandlerName = "talvu";
std::thread::id g_main_thread;

// Holds the shell for threads that outlive a command; the shell itself lives for
// the whole process.
class ShellSink final : public EventSink {
 public:
  explicit ShellSink(Shell& shell) : shell_(shell) {}
  void emit(std::string_view event, Json payload) override { shell_.emit(event, std::move(payload)); }
  void wait_for_room() override { shell_.wait_for_room(); }

 private:
  Shell& shell_;
};

gboolean run_queued(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

// Written around the value's own text rather than built as an object holding a
// copy of it: a listing of thousands of entries is copied once less.
std::string envelope_ok(const Json& value) { return R"({"ok":true,"value":)" + dump_json(value) + "}"; }

std::string envelope_err(const std::string& text) {
  Json env = Json::object();
  env["ok"] = false;
  env["error"] = text;
  return dump_json(env);
}

// A JSON string literal is also a string literal of the page's script language.
std::string bridge_script(const std::string& origin, const std::string& key) {
  std::string out = kBridgeScript;
  auto put = [&out](std::string_view placeholder, const std::string& value) {
    auto at = out.find(placeholder);
    out.replace(at, placeholder.size(), dump_json(Json(value)));
  };
  put("__TALVU_ORIGIN__", origin);
  put("__TALVU_KEY__", key);
  return out;
}

bool has_origin(std::string_view uri, std::string_view origin) {
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

void set_rgba(GdkRGBA& c, unsigned rgba) {
  c.red = ((rgba >> 24) & 0xff) / 255.0;
  c.green = ((rgba >> 16) & 0xff) / 255.0;
  c.blue = ((rgba >> 8) & 0xff) / 255.0;
  c.alpha = (rgba & 0xff) / 255.0;
}

// The window paints the page's background colour itself, so that nothing of the
// toolkit theme's light background shows before the page's first frame.
void paint_window_background(GtkWidget* window, unsigned rgba) {
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.3f); }", (rgba >> 24) & 0xff,
                (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, (rgba & 0xff) / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The default icons of windows; `existing_too` gives them to the windows already
// realized as well, which GTK leaves without one when they were realized before
// there was a default.
void set_default_icons(const std::vector<IconImage>& icons, bool existing_too = false) {
  GList* list = nullptr;
  for (const auto& icon : icons) {
    if (icon.size <= 0 || icon.rgba.size() != static_cast<std::size_t>(icon.size) * icon.size * 4) continue;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, icon.size * 4);
    g_bytes_unref(bytes);
    list = g_list_append(list, pixbuf);
  }
  if (list) {
    gtk_window_set_default_icon_list(list);
    if (existing_too) {
      GList* windows = gtk_window_list_toplevels();
      for (GList* l = windows; l; l = l->next)
        if (!gtk_window_get_icon(GTK_WINDOW(l->data))) gtk_window_set_icon_list(GTK_WINDOW(l->data), list);
      g_list_free(windows);
    }
  }
  g_list_free_full(list, g_object_unref);
}

}  // namespace

void Shell::set_window_icons(const std::vector<IconImage>& icons) { set_default_icons(icons, true); }

bool Shell::init_toolkit(int* argc, char*** argv) {
  g_main_thread = std::this_thread::get_id();
  return gtk_init_check(argc, argv);
}

// A window manager gives a newly mapped dialog the keyboard, and gives it back to the
// window below when the dialog closes; on a bare X server (a virtual display) nobody
// does, and the keys go astray. Asking for the focus once the window is viewable does
// what the manager would.
void Shell::focus_when_mapped(GtkWidget* window) {
  static constexpr auto focus = +[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
    if (GdkWindow* gw = gtk_widget_get_window(w)) gdk_window_focus(gw, GDK_CURRENT_TIME);
    return FALSE;
  };
  if (gtk_widget_get_mapped(window)) focus(window, nullptr, nullptr);
  else g_signal_connect(window, "map-event", G_CALLBACK(focus), nullptr);
}

std::vector<GtkWindow*> Shell::toplevels() {
  std::vector<GtkWindow*> out;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WINDOW(l->data));
  g_list_free(list);
  return out;
}

bool Shell::on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void Shell::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)), nullptr);
}

Shell::Shell(ShellConfig config) : config_(std::move(config)) {
  sink_ = std::make_shared<ShellSink>(*this);
  context_ = engine_settings::new_context();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config_.scheme.c_str());
  webkit_web_context_register_uri_scheme(context_, config_.scheme.c_str(), on_scheme_request, this, nullptr);
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

Shell::~Shell() {
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_object_unref(context_);
}

void Shell::refuse_taken_addon(const std::string& operation) const {
  if (!addons_.contains(operation) && !async_addons_.contains(operation)) return;
  std::string message = "Failed to setup app: add-on operation registered more than once: " + operation;
  if (config_.fatal) config_.fatal(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::_Exit(101);
}

void Shell::add_addon(std::string operation, AddonHandler handler) {
  refuse_taken_addon(operation);
  addons_.emplace(std::move(operation), std::move(handler));
}

void Shell::add_async_addon(std::string operation, AsyncAddonHandler handler) {
  refuse_taken_addon(operation);
  async_addons_.emplace(std::move(operation), std::move(handler));
}

void Shell::start_pages() {
  if (pages_started_) return;
  pages_started_ = true;
  for (const auto& spec : config_.windows) {
    auto w = std::make_unique<Window>();
    w->shell = this;
    w->label = spec.label;
    w->events_key = next_events_key_++;
    events_.add_page(w->events_key);
    if (!spec.paint) start_page(*w, spec);
    windows_.push_back(std::move(w));
  }
  startup_trace::mark("pages-started");
}

void Shell::start_page(Window& w, const WindowSpec& spec) {
  w.content = webkit_user_content_manager_new();
  w.key = random_secret();
  // Only the app's own windows get the bridge; child views never do.
  std::string bridge = bridge_script(config_.origin, w.key);
  webkit_user_content_manager_add_script(
      w.content, webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  for (const auto& script : page_scripts_)
    webkit_user_content_manager_add_script(
        w.content, webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, kHandlerName, nullptr);
  g_signal_connect(w.content, "script-message-with-reply-received::talvu", G_CALLBACK(on_script_message), &w);

  // Floating until the window takes it.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        w.content, "is-controlled-by-automation",
                                        config_.automation && spec.label == "main", nullptr));
  engine_settings::tune_view(w.view);
  GdkRGBA bg;
  set_rgba(bg, spec.background_rgba);
  webkit_web_view_set_background_color(w.view, &bg);
  if (spec.label == "main") {
    g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
    startup_trace::watch_main_page(w.view);
  }
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  webkit_web_view_load_uri(w.view, spec.url.c_str());
}

namespace {

// A window the shell draws: its painter, when it was created and when it was last
// drawn.
struct Painted {
  std::function<void(cairo_t*, int, int, double)> paint;
  gint64 created_us = g_get_monotonic_time();
  gint64 drawn_us = 0;
};

// About 30 frames a second: the drawings are slow animations, and the main thread
// has the pages to serve meanwhile.
constexpr gint64 kPaintEveryUs = 33000;

GtkWidget* painted_area(const WindowSpec& spec) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* painted = new Painted{spec.paint};
  g_object_set_data_full(G_OBJECT(area), "talvu-painted", painted, [](gpointer p) { delete static_cast<Painted*>(p); });
  g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) -> gboolean {
                     auto* p = static_cast<Painted*>(data);
                     p->drawn_us = g_get_monotonic_time();
                     p->paint(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                              static_cast<double>(p->drawn_us - p->created_us) / 1e6);
                     return TRUE;
                   }),
                   painted);
  gtk_widget_add_tick_callback(
      area,
      [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
        auto* p = static_cast<Painted*>(data);
        if (g_get_monotonic_time() - p->drawn_us >= kPaintEveryUs) gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
      },
      painted, nullptr);
  // Dragging anywhere moves the window.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(area, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* e, gpointer) -> gboolean {
                     if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return FALSE;
                     gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), static_cast<gint>(e->button),
                                                static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
                     return TRUE;
                   }),
                   nullptr);
  return area;
}

}  // namespace

void Shell::create_window(Window& w, const WindowSpec& spec) {
  w.gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  paint_window_background(w.gtk_window, spec.background_rgba);
  GtkWindow* win = GTK_WINDOW(w.gtk_window);
  gtk_window_set_title(win, spec.title.c_str());
  gtk_window_set_default_size(win, spec.width, spec.height);
  if (spec.min_width > 0) {
    GdkGeometry geo{};
    geo.min_width = spec.min_width;
    geo.min_height = spec.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, spec.resizable);
  if (!spec.resizable) gtk_widget_set_size_request(w.gtk_window, spec.width, spec.height);
  gtk_window_set_decorated(win, spec.decorations);
  gtk_window_set_keep_above(win, spec.always_on_top);
  if (spec.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  w.overlay = gtk_overlay_new();
  GtkWidget* content = w.view ? GTK_WIDGET(w.view) : painted_area(spec);
  gtk_container_add(GTK_CONTAINER(w.overlay), content);
  gtk_widget_show(w.overlay);
  gtk_box_pack_end(GTK_BOX(w.box), w.overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.gtk_window), w.box);
  gtk_widget_show(w.box);
  if (spec.label == "main" && w.view) startup_trace::watch_main_window(w.gtk_window, w.view);
  g_signal_connect(w.gtk_window, "destroy", G_CALLBACK(on_window_destroy), &w);
  gtk_widget_show(content);
  if (spec.visible) gtk_widget_show(w.gtk_window);
  else gtk_widget_realize(w.gtk_window);
}

int Shell::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Switching the toolkit to its dark theme loads the whole theme a second time.
  // Nothing native is drawn from it before the page asks for a dialog or shows the
  // main window with its menu bar, while the main page's web process waits for this
  // thread's loop: the switch waits for the loop's first quiet moment.
  if (config_.prefer_dark_theme)
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer) -> gboolean {
          g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  if (!config_.icons.empty()) set_default_icons(config_.icons);
  std::string failure;
  try {
    start_pages();
    for (std::size_t i = 0; i < config_.windows.size(); ++i) create_window(*windows_[i], config_.windows[i]);
    startup_trace::mark("windows-created");
    if (config_.setup) config_.setup();
    startup_trace::mark("setup-done");
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    std::string message = "Failed to setup app: " + failure;
    if (config_.fatal) config_.fatal(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::_Exit(101);
  }
  if (startup_trace::enabled())
    g_idle_add([](gpointer) -> gboolean {
      startup_trace::mark("main-loop-idle");
      return G_SOURCE_REMOVE;
    }, nullptr);
  g_main_loop_run(loop_);
  return exit_code_;
}

void Shell::exit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

void Shell::on_window_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Shell* shell = w->shell;
  w->gtk_window = nullptr;
  w->view = nullptr;
  shell->events_.remove_page(w->events_key);
  auto& ws = shell->windows_;
  ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& p) { return p.get() == w; }), ws.end());
  if (ws.empty()) shell->exit(0);
}

GtkWindow* Shell::window(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label && w->gtk_window) return GTK_WINDOW(w->gtk_window);
  return nullptr;
}

WebKitWebView* Shell::view(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label == label) return w->view;
  return nullptr;
}

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label);
  return out;
}

void Shell::close_window(std::string_view label) {
  for (const auto& w : windows_)
    if (w->label == label && w->gtk_window) {
      gtk_widget_destroy(w->gtk_window);  // erases w through the destroy handler
      return;
    }
}

bool Shell::is_local(WebKitWebView* view) const {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && has_origin(uri, config_.origin);
}

// The app's windows show the app's own pages and nothing else. A frame inside the
// page may go where the page's policy lets it; the page itself may not: a page of
// another origin in the window would see everything the window is sent. A link the
// user followed to the web opens in the desktop's browser instead.
gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Whether this navigation is the page's own or a frame's is only known at its
    // response; remember whether the user asked for it.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool followed = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                    webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The app opens no second window for a page.
      if (followed && uri && is_web_address(uri)) open_outside(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    w->followed_link = followed && uri ? uri : "";
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (uri && has_origin(uri, w->shell->config_.origin)) return FALSE;
  std::string target = uri ? uri : "";
  log::warn("talvu::webview", "refused to show " + target + " in the " + w->label + " window");
  if (!target.empty() && target == w->followed_link && is_web_address(target)) open_outside(target);
  w->followed_link.clear();
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool Shell::is_web_address(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://");
}

void Shell::open_outside(const std::string& uri) {
  GError* error = nullptr;
  if (!engine_settings::launch_default_for_uri(uri, &error)) {
    log::warn("talvu::webview", std::string("could not open a link outside: ") + (error ? error->message : "unknown"));
    if (error) g_error_free(error);
  }
}

gboolean Shell::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* w = static_cast<Window*>(data);
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string message = text ? text : "";
  g_free(text);
  w->shell->handle_message(*w, message, reply, jsc_value_get_context(value));
  return TRUE;
}

void Shell::handle_message(Window& w, const std::string& text, WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  // The answer is a value of the script context the message came in, held until the
  // command answers: the engine writes the answer out within its own context, and a
  // value from a context of ours (another script machine) freed memory twice once
  // answers of some hundred kilobytes came a few in a row, ending the process.
  g_object_ref(js);
  // Answered exactly once, always on the main thread.
  auto answer = [reply, js](Reply r) {
    // Writing a value out recurses once per level: a value too deep to send is
    // answered with the error instead.
    if (r.ok() && json_value_too_deep(r.value())) r = err(json_too_deep_error());
    std::string env = r.ok() ? envelope_ok(r.value()) : envelope_err(r.error());
    run_on_main([reply, js, env = std::move(env)] {
      JSCValue* v = jsc_value_new_string(js, env.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };

  auto parsed = parse_untrusted_json(text);
  if (!parsed.ok()) {
    answer(err(parsed.error() == json_too_deep_error() ? parsed.error() : std::string("invalid invocation")));
    return;
  }
  json& msg = parsed.value();
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    answer(err(std::string("invalid invocation")));
    return;
  }
  // Only the window's own top-level page holds its secret: a frame inside it, of
  // whatever origin, reaches the same handler and is refused here.
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() || !same_secret(key->get_ref<const std::string&>(), w.key)) {
    answer(err("Command " + msg["cmd"].get<std::string>() + " refused: the caller is not the window's own page"));
    return;
  }
  Invocation inv;
  inv.command = msg["cmd"].get<std::string>();
  if (auto it = msg.find("args"); it != msg.end()) inv.args = std::move(*it);
  if (auto it = msg.find("bytes"); it != msg.end() && it->is_boolean()) inv.bytes_body = it->get<bool>();
  // The caller is known by its view and that view's current address, never by
  // anything the page sends.
  bool local = w.view && is_local(w.view);

  if (inv.command.starts_with("plugin:")) {
    if (!config_.permit || !config_.permit(std::string_view(inv.command).substr(7), w.label, local)) {
      answer(err("Command " + inv.command + " not allowed by ACL"));
      return;
    }
    call_addon(w, std::move(inv), std::move(answer));
    return;
  }

  std::string name = inv.command;
  Handled h = config_.invoke ? config_.invoke(std::move(inv), local ? Caller::AppOrigin : Caller::Outside, answer)
                             : Handled::No;
  if (h == Handled::No) answer(err(command_not_found(name)));
}

void Shell::call_addon(const Window& w, Invocation inv, Dispatcher::ReplyFn answer) {
  std::string_view op = std::string_view(inv.command).substr(7);
  AddonCall call{*this, w.label, inv};
  if (auto async = async_addons_.find(op); async != async_addons_.end()) {
    // Answered by the operation itself, later; only a failure before it hands the
    // call on is answered here.
    Reply started = run_guarded(inv, [&]() -> Reply {
      async->second(call, answer);
      return Json(nullptr);
    });
    if (!started.ok()) answer(std::move(started));
    return;
  }
  auto it = addons_.find(op);
  if (it == addons_.end()) {
    answer(err(command_not_found(inv.command)));
    return;
  }
  answer(run_guarded(inv, [&] { return it->second(call); }));
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitWebView* requester = webkit_uri_scheme_request_get_web_view(request);
  bool ours = false;
  for (const auto& w : shell->windows_) ours |= w->view == requester;
  if (!ours) {
    // The internal scheme is for the app's own windows; child views never load it.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  SchemeResponse r = shell->config_.serve(webkit_uri_scheme_request_get_uri(request));
  gsize size = r.body.size();
  GBytes* bytes = g_bytes_new(r.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, r.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : r.headers) {
    if (k == "Content-Type") webkit_uri_scheme_response_set_content_type(response, v.c_str());
    soup_message_headers_append(headers, k.c_str(), v.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.app_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view("main");
}

void Shell::emit(std::string_view event, Json payload) {
  if (json_value_too_deep(payload)) {
    log::warn("talvu::webview", "dropped the event " + std::string(event) + ": " + json_too_deep_error());
    return;
  }
  std::string item = "[" + dump_json(Json(std::string(event))) + "," + dump_json(payload) + "]";
  bool schedule = events_.push(std::move(item));
  if (on_main_thread()) {
    flush_events();
  } else if (schedule) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Shell*>(data)->flush_events();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
}

namespace {

struct Delivery {
  Shell* shell;
  int key;
};

constexpr guint kFloodPauseMs = 4;

}  // namespace

void Shell::flush_events() {
  events_.delivering();
  // A page gets one batch at a time and the next once it has run it: one
  // evaluation carries every event queued meanwhile (per-event cost decides how
  // fast a busy terminal can be), and a page that falls behind leaves its backlog
  // in the bounded queue rather than in its web process.
  for (const auto& w : windows_) {
    if (!w->view) continue;
    auto batch = events_.take(w->events_key);
    if (!batch) continue;
    // Only the app's own page hears events; a window showing anything else (it never
    // should) has them dropped.
    if (!is_local(w->view)) {
      events_.delivered(w->events_key);
      continue;
    }
    // Handed over as a string argument of a fixed function and parsed as JSON in the
    // page: no new script for the web engine to compile and keep per batch.
    static constexpr const char* kDeliver = "window.__TALVU_DELIVER__&&window.__TALVU_DELIVER__(JSON.parse(batch))";
    if (!g_utf8_validate(batch->data(), static_cast<gssize>(batch->size()), nullptr)) {
      // Events are dumped with invalid text replaced; should one slip through, it is
      // not worth the process.
      log::warn("talvu::webview", "A batch of events was not valid UTF-8 and was dropped");
      events_.delivered(w->events_key);
      continue;
    }
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "batch", g_variant_new_string(batch->c_str()));
    batch.reset();
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
    webkit_web_view_call_async_javascript_function(w->view, kDeliver, -1, arguments, nullptr, nullptr, nullptr,
                                                   on_events_delivered, new Delivery{this, w->events_key});
    g_variant_unref(arguments);
  }
  if (std::size_t dropped = events_.dropped(); dropped != dropped_reported_) {
    log::warn("talvu::webview", "A page is far behind: " + std::to_string(dropped - dropped_reported_) +
                                    " events for it were dropped");
    dropped_reported_ = dropped;
  }
}

void Shell::on_events_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  // Run, failed or cut short by a reload or a lost web process: either way the page
  // is ready for the next batch.
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
    g_object_unref(value);
  g_clear_error(&error);
  Shell* shell = delivery->shell;
  shell->events_.delivered(delivery->key);
  // A page that is flooded (a full batch waits already) gets a moment between
  // batches: its own work, a command's reply and its collector come in between
  // rather than behind an endless run of deliveries.
  if (shell->events_.backlog(delivery->key) >= PageEventQueue::Limits{}.batch) {
    g_timeout_add(kFloodPauseMs, [](gpointer data) -> gboolean {
      static_cast<Shell*>(data)->flush_events();
      return G_SOURCE_REMOVE;
    }, shell);
    return;
  }
  shell->flush_events();
}

std::shared_ptr<EventSink> Shell::event_sink() { return sink_; }

void Shell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || !w->shell->main_loaded_) return;
  auto fn = std::move(w->shell->main_loaded_);
  w->shell->main_loaded_ = nullptr;
  fn();
}

}  // namespace talvu::webview
