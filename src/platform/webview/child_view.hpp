#pragma once

// Child web views placed inside an app window over a rectangle of its page: the
// preview and academy views. They show outside pages, so they get neither the page
// bridge nor the app's own scheme.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace talvu::webview {

struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};

// Reads a rectangle the page sends as {x, y, width, height} or as an array of those
// four numbers; `record` names it in the reader's messages ("struct PreviewBounds").
Result<Bounds> read_bounds(const json& j, const char* record);

// Where a script of ours runs in a child view's page: in the page's own script
// world, or in one of ours that shares the document but none of the page's
// scripts, so the page can neither see nor replace what runs there.
enum class ScriptWorld { Page, Isolated };

struct ChildViewSpec {
  std::string label;
  std::string url;
  // Run at document start in the top-level frame of every page the view loads.
  std::vector<std::string> init_scripts;
  // The same, in the isolated script world.
  std::vector<std::string> isolated_init_scripts;
  // Called on the main thread with the address of every page that finished loading.
  std::function<void(const std::string& uri)> on_page_loaded;
  Bounds bounds;
};

// Owns one child view; main thread only. Closing (or dropping the last owner)
// removes the view from its window.
class ChildView {
 public:
  ~ChildView();
  ChildView(const ChildView&) = delete;
  ChildView& operator=(const ChildView&) = delete;

  const std::string& label() const { return label_; }
  Status<> navigate(const std::string& url);
  void reload();
  // The current address; an error when the view has none.
  Result<std::string> uri() const;
  void set_bounds(const Bounds& b);
  // Fire and forget: returns before the script runs; no result comes back.
  void evaluate(const std::string& script, ScriptWorld world = ScriptWorld::Page);
  // A PNG of what the view shows, handed to `done` on the main thread (empty on failure).
  void snapshot_png(std::function<void(std::string png)> done);
  void close();
  bool closed() const { return view_ == nullptr; }
  WebKitWebView* raw() const { return view_; }

 private:
  friend class Shell;
  ChildView() = default;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);

  std::string label_;
  std::string blocked_scheme_;  // the app's own scheme: never loaded here
  WebKitWebView* view_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::function<void(const std::string&)> on_page_loaded_;
};

}  // namespace talvu::webview
