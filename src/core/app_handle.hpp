#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/child_view.hpp"
#include "core/event_sink.hpp"

namespace talvu {

// The application as commands see it: an event sink usable from any thread, and the
// way to reach the windows. The handle lives for the whole process.
class AppHandle : public EventSink {
 public:
  // A shared sink that threads outliving a command may keep.
  virtual std::shared_ptr<EventSink> event_sink() = 0;

  // Runs `fn` on the main thread (now when called there), where child views live.
  // A handle without a main loop runs it at once.
  virtual void post_to_main(std::function<void()> fn) { fn(); }

  // Places a child web view over a rectangle of the page of window `window_label`.
  // Main thread. A handle without windows (tests, tools) answers that the window
  // does not exist.
  virtual Result<std::shared_ptr<ChildView>> add_child_view(std::string_view window_label, ChildViewSpec spec) {
    return err(window_not_found(window_label));
  }
};

}  // namespace talvu
