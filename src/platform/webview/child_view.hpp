#pragma once

// The web views behind the child-view interface the application handle offers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/child_view.hpp"

namespace talvu::webview {

// Owns one child view; main thread only. Closing (or dropping the last owner)
// removes the view from its window.
class ChildView final : public talvu::ChildView {
 public:
  ~ChildView() override;
  ChildView(const ChildView&) = delete;
  ChildView& operator=(const ChildView&) = delete;

  const std::string& label() const override { return label_; }
  Status<> navigate(const std::string& url) override;
  void reload() override;
  Result<std::string> uri() const override;
  void set_bounds(const ViewBounds& b) override;
  using talvu::ChildView::evaluate;
  void evaluate(const std::string& script, ScriptWorld world) override;
  void snapshot_png(std::function<void(std::string png)> done) override;
  void close() override;
  bool closed() const override { return view_ == nullptr; }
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
