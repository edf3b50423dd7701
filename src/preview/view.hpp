#pragma once

// The preview web view: a child view labelled "preview" over the main window's page,
// created by the first navigation together with its developer-tools bridge, and the
// commands that drive it. All of them run on the main thread, reply null on success
// and do nothing (null) without a view.

#include <memory>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/command.hpp"
#include "core/event_sink.hpp"
#include "preview/bounds.hpp"
#include "preview/preview_state.hpp"

namespace talvu::preview {

// The first call places the view over the main window of `app` (a handle without
// windows answers "Main window not found"). `sink` receives the bridge's events.
Reply navigate(const std::shared_ptr<PreviewState>& state, AppHandle& app, std::shared_ptr<EventSink> sink,
               std::string_view url, const PreviewBounds& bounds);
Reply reload(PreviewState& state);
Reply resize(PreviewState& state, const PreviewBounds& bounds);
Reply destroy(PreviewState& state);
// Hands `script` to the page the view shows, in the page's own script world; it
// runs after the reply.
Reply evaluate(PreviewState& state, std::string_view script);
// The same for the page scripts of the tools (click, fill, inspect, ...): they run
// in the isolated script world, where the page cannot replace what they call nor
// imitate their answers.
Reply run_tool(PreviewState& state, std::string_view script);
// Answers "preview://screenshot-result" with a PNG of what the view shows.
Reply screenshot(PreviewState& state);

void register_view_commands(CommandTable& table);

}  // namespace talvu::preview
