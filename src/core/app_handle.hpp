#pragma once

#include <memory>

#include "core/event_sink.hpp"

namespace talvu {

// The application as commands see it: an event sink usable from any thread, and the
// way to reach the windows. The handle lives for the whole process.
class AppHandle : public EventSink {
 public:
  // A shared sink that threads outliving a command may keep.
  virtual std::shared_ptr<EventSink> event_sink() = 0;
};

}  // namespace talvu
