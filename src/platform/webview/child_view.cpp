/*
 * Embeds web views in a shell window as overlay children at given rectangles, and keeps them from
 * loading the app's own scheme. Shell::add_child_view builds a view, connects its signals and
 * starts the first load; from then on the ChildView object drives it, and a null view_ means it is
 * closed. The scheme is tested before a load is requested and again in the policy handler, which
 * also sees navigations the page starts. Position travels through the widget itself: apply_bounds
 * writes margins and a size request, and place_child reads them back when GTK lays out the
 * overlay.
 */
#include "platform/webview/child_view.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/webview/engine_settings.hpp"
#include "platform/webview/shell.hpp"

namespace talvu::webview {

namespace {

// A named script world shares the page's DOM but not its JavaScript globals. Isolated init scripts
// and evaluate must use the same name to see each other's state.
constexpr const char* kIsolatedWorld = "talvu-tools";

// Schemes compare without regard to case, and a URL parser drops leading blanks.
bool is_blocked(const std::string& scheme, const char* uri) {
  // An empty scheme blocks nothing; without this test it would match an address that begins with a
  // colon.
  if (!uri || scheme.empty()) return false;
  std::string_view u = uri;
  while (!u.empty() && static_cast<unsigned char>(u.front()) <= ' ') u.remove_prefix(1);
  if (u.size() <= scheme.size() || u[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(u[i])) != std::tolower(static_cast<unsigned char>(scheme[i]))) return false;
  return true;
}

void apply_bounds(GtkWidget* w, const ViewBounds& b) {
  // Negative positions park the view out of sight; GTK margins cannot be negative,
  // so such a view is hidden instead.
  bool visible = b.x >= 0 && b.y >= 0 && b.width > 0 && b.height > 0;
  // Visibility was decided on the unrounded values: a width of 0.4 counts as visible and rounds to
  // a request of 0, which place_child raises to 1 pixel.
  gtk_widget_set_margin_start(w, visible ? static_cast<int>(std::lround(b.x)) : 0);
  gtk_widget_set_margin_top(w, visible ? static_cast<int>(std::lround(b.y)) : 0);
  gtk_widget_set_size_request(w, visible ? static_cast<int>(std::lround(b.width)) : 1,
                              visible ? static_cast<int>(std::lround(b.height)) : 1);
  gtk_widget_set_visible(w, visible);
}

// Key set on an overlay once place_child is connected to it, so that further views in the same
// window do not connect it again.
constexpr const char* kPlacesChildren = "talvu-places-children";

// A child view covers exactly the rectangle it was given: the margins and the size
// request that apply_bounds sets. Left to itself the overlay would size a child by
// its natural size, which for a web view is the size it last had, so a view could
// grow but never shrink. The margins are taken off again when GTK allocates the
// child, and the child fills the rest.
gboolean place_child(GtkOverlay*, GtkWidget* child, GdkRectangle* out, gpointer) {
  int width = 0, height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  out->x = 0;
  out->y = 0;
  // With a margin of 100 and a width of 300 the rectangle runs from 0 to 400; GTK takes the margin
  // off and the view covers 100 to 400. An unset request reads as -1 and becomes 1.
  out->width = gtk_widget_get_margin_start(child) + std::max(width, 1);
  out->height = gtk_widget_get_margin_top(child) + std::max(height, 1);
  return TRUE;
}

}  // namespace

ChildView::~ChildView() { close(); }

Status<> ChildView::navigate(const std::string& url) {
  if (!view_) return err(std::string("web view is closed"));
  if (is_blocked(blocked_scheme_, url.c_str())) return err("navigation to " + url + " is not allowed");
  // Success means only that the load was started; a failure while loading is not reported here.
  webkit_web_view_load_uri(view_, url.c_str());
  return {};
}

void ChildView::reload() {
  if (view_) webkit_web_view_reload(view_);
}

Result<std::string> ChildView::uri() const {
  if (!view_) return err(std::string("web view is closed"));
  const char* u = webkit_web_view_get_uri(view_);
  if (!u) return err(std::string("the web view has no address"));
  return std::string(u);
}

void ChildView::set_bounds(const ViewBounds& b) {
  if (view_) apply_bounds(GTK_WIDGET(view_), b);
}

void ChildView::evaluate(const std::string& script, ScriptWorld world) {
  // Nothing waits for the script: with no callback, its result and errors are dropped. A null
  // world name is the page's own world.
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        world == ScriptWorld::Isolated ? kIsolatedWorld : nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// Calls `done` at once with an empty string when the view is closed, otherwise later from the main
// loop, again with an empty string if the snapshot fails.
void ChildView::snapshot_png(std::function<void(std::string)> done) {
  if (!view_) {
    done({});
    return;
  }
  // The snapshot finishes after this function returns, so the callback lives on the heap until the
  // handler deletes it. The handler does not touch the ChildView, which may be gone by then.
  auto* cb = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* fn = static_cast<std::function<void(std::string)>*>(data);
        std::string png;
        if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
          cairo_surface_write_to_png_stream(
              surface,
              [](void* closure, const unsigned char* bytes, unsigned int len) -> cairo_status_t {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), len);
                return CAIRO_STATUS_SUCCESS;
              },
              &png);
          cairo_surface_destroy(surface);
        }
        (*fn)(std::move(png));
        delete fn;
      },
      cb);
}

void ChildView::close() {
  if (!view_) return;
  WebKitWebView* v = view_;
  // Cleared first, so a nested call during the teardown finds the view already closed.
  view_ = nullptr;
  // The handlers hold a bare pointer to this object and must be gone before it is.
  g_signal_handlers_disconnect_by_data(v, this);
  if (overlay_) gtk_container_remove(GTK_CONTAINER(overlay_), GTK_WIDGET(v));
  g_object_unref(v);
}

gboolean ChildView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<ChildView*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (is_blocked(self->blocked_scheme_, webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void ChildView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<ChildView*>(data);
  // WebKit also signals the finished state after a failed load, so the callback tells that loading
  // ended, not that it succeeded.
  if (event != WEBKIT_LOAD_FINISHED || !self->on_page_loaded_) return;
  const char* u = webkit_web_view_get_uri(view);
  self->on_page_loaded_(u ? u : "");
}

Result<std::shared_ptr<talvu::ChildView>> Shell::add_child_view(std::string_view window_label, ChildViewSpec spec) {
  Window* host = nullptr;
  for (const auto& w : windows_)
    if (w->label == window_label && w->gtk_window) host = w.get();
  if (!host) return err(window_not_found(window_label));
  if (is_blocked(config_.scheme, spec.url.c_str())) return err("navigation to " + spec.url + " is not allowed");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The content manager belongs to this view alone, so its scripts run in no other view. They are
  // added before the first load so that the first document gets them too.
  for (const auto& script : spec.init_scripts)
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  for (const auto& script : spec.isolated_init_scripts)
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIsolatedWorld, nullptr,
                                                  nullptr));
  auto child = std::shared_ptr<ChildView>(new ChildView());
  child->label_ = spec.label;
  child->blocked_scheme_ = config_.scheme;
  child->on_page_loaded_ = std::move(spec.on_page_loaded);
  child->view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
  g_object_unref(content);
  engine_settings::tune_view(child->view_);
  // A new widget's reference is floating; sinking it gives the ChildView its own reference, which
  // close releases separately from the overlay's.
  g_object_ref_sink(child->view_);
  child->overlay_ = host->overlay;
  g_signal_connect(child->view_, "decide-policy", G_CALLBACK(ChildView::on_decide_policy), child.get());
  g_signal_connect(child->view_, "load-changed", G_CALLBACK(ChildView::on_load_changed), child.get());
  GtkWidget* w = GTK_WIDGET(child->view_);
  // Fill alignment makes the view take all that is left of place_child's rectangle after the
  // margins.
  gtk_widget_set_halign(w, GTK_ALIGN_FILL);
  gtk_widget_set_valign(w, GTK_ALIGN_FILL);
  if (!g_object_get_data(G_OBJECT(host->overlay), kPlacesChildren)) {
    g_signal_connect(host->overlay, "get-child-position", G_CALLBACK(place_child), nullptr);
    g_object_set_data(G_OBJECT(host->overlay), kPlacesChildren, GINT_TO_POINTER(1));
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(host->overlay), w);
  apply_bounds(w, spec.bounds);
  // Loading comes last, when the policy check and the page-loaded callback are connected and can
  // see the first page.
  webkit_web_view_load_uri(child->view_, spec.url.c_str());
  return std::shared_ptr<talvu::ChildView>(std::move(child));
}

}  // namespace talvu::webview
