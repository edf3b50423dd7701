#pragma once

#include <memory>
#include <string_view>

#include "core/json.hpp"

namespace talvu {

// Where subsystems send their news for the page. Any thread may emit; an emit never
// waits for the page, so it may be called while holding a lock the main thread takes.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, Json payload) = 0;
  // For a producer with a thread of its own and no other bound on what it emits (a
  // dev server's output): returns once the pages are not far behind with what was
  // emitted, so a flood is held at its source instead of in memory. Never called on
  // the main thread. By default nothing is behind.
  virtual void wait_for_room() {}
};

// Builds an object on the spot (keys in byte order) and emits it.
inline void emit_object(EventSink& sink, std::string_view event, const json& payload) {
  sink.emit(event, to_wire(payload));
}

// Drops every event; for code paths and tests that do not listen.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, Json) override {}
};

}  // namespace talvu
