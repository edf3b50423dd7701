#pragma once

// Child web views placed inside an app window over a rectangle of its page: the
// preview and academy views. Subsystems reach them through the application handle
// (`AppHandle::add_child_view`) and this interface only; the windowing layer
// implements both. They show outside pages, so they get neither the page bridge nor
// the app's own scheme.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace talvu {

struct ViewBounds {
  double x = 0, y = 0, width = 0, height = 0;
};

// Reads a rectangle the page sends as {x, y, width, height} or as an array of those
// four numbers; `record` names it in the reader's messages ("PreviewBounds").
inline Result<ViewBounds> read_view_bounds(const json& j, const char* record) {
  auto r = TRY(RecordReader::open(j, record, {"x", "y", "width", "height"}));
  ViewBounds b;
  b.x = TRY(r.field<double>(0));
  b.y = TRY(r.field<double>(1));
  b.width = TRY(r.field<double>(2));
  b.height = TRY(r.field<double>(3));
  return b;
}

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
  ViewBounds bounds;
};

// One child view; main thread only. Closing (or dropping the last owner) removes
// the view from its window.
class ChildView {
 public:
  virtual ~ChildView() = default;

  virtual const std::string& label() const = 0;
  virtual Status<> navigate(const std::string& url) = 0;
  virtual void reload() = 0;
  // The current address; an error when the view has none.
  virtual Result<std::string> uri() const = 0;
  virtual void set_bounds(const ViewBounds& b) = 0;
  // Fire and forget: returns before the script runs; no result comes back.
  virtual void evaluate(const std::string& script, ScriptWorld world) = 0;
  void evaluate(const std::string& script) { evaluate(script, ScriptWorld::Page); }
  // A PNG of what the view shows, handed to `done` on the main thread (empty on failure).
  virtual void snapshot_png(std::function<void(std::string png)> done) = 0;
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

// What placing a view answers when its window does not exist.
inline std::string window_not_found(std::string_view label) {
  if (label == "main") return "Main window not found";
  return "window not found: " + std::string(label);
}

}  // namespace talvu
