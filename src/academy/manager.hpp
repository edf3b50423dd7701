#pragma once

// The academy web view: a child view of the main window that opens only pages of the
// maker's site. All commands run on the main thread; without a view they do nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "academy/state.hpp"
#include "core/command.hpp"
#include "core/event_sink.hpp"
#include "core/app_handle.hpp"
#include "core/child_view.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace talvu::academy {

// The rectangle the view covers, in logical pixels of the main window's content.
struct AcademyBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Refuses `url` unless it is an allowed page; then loads it in the view, creating the
// view over `bounds` with `session_js` when there is none, over the main window of
// `app`.
Result<Unit> navigate(AcademyState& state, AppHandle& app, std::shared_ptr<EventSink> sink,
                      const std::string& url, const AcademyBounds& bounds, const std::optional<std::string>& session_js);
// The part of navigate() after the origin check: loads `url` in the view, or creates
// the view over `bounds` with the academy init script built from `session_js` and
// `hosts`. Page-load events go to `sink`.
Result<Unit> open_checked(AcademyState& state, AppHandle& app, std::shared_ptr<EventSink> sink,
                          const std::string& url, const AcademyBounds& bounds,
                          const std::optional<std::string>& session_js, const std::vector<std::string>& hosts);
Result<Unit> reload(AcademyState& state);
Result<Unit> resize(AcademyState& state, const AcademyBounds& bounds);
Result<Unit> destroy(AcademyState& state);
Result<Unit> execute_js(AcademyState& state, const std::string& expression);

void register_commands(CommandTable& table);

}  // namespace talvu::academy

namespace talvu {

template <>
struct JsonReader<academy::AcademyBounds> {
  static std::string expected() { return "struct AcademyBounds"; }
  static Result<academy::AcademyBounds> read(const json& j) {
    auto b = TRY(read_view_bounds(j, "AcademyBounds"));
    return academy::AcademyBounds{b.x, b.y, b.width, b.height};
  }
};

}  // namespace talvu
