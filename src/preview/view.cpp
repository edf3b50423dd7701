/*
 * Carries out the preview commands on one web view and its bridge, both kept in a locked
 * PreviewState. The first navigate starts the bridge, builds the agent scripts from its port and
 * tokens, and creates the view with them; later ones only send the view to another URL. Tool
 * commands build a script and run it in the isolated world, and their null reply means no more
 * than that no error stopped the command. Answers come back through the bridge as events. The
 * handlers at the end unpack arguments and are registered by name.
 */
#include "preview/view.hpp"

#include "core/state.hpp"
#include "platform/text/base64.hpp"
#include "platform/url/url.hpp"
#include "preview/agent.hpp"
#include "preview/devtools.hpp"
#include "preview/scripts.hpp"

namespace talvu::preview {

namespace {

Json null_reply() { return Json(nullptr); }

ViewBounds to_bounds(const PreviewBounds& b) { return {b.x, b.y, b.width, b.height}; }

// The answer to a screenshot whose page-drawn image could not be exported: what
// the view shows, captured by the engine, sent on the same event.
void answer_with_native_capture(PreviewState& state, const std::shared_ptr<EventSink>& sink) {
  // The view may have been destroyed between the page's report and this call, or the lock
  // poisoned. Either way a null event closes the request.
  auto guard = state.lock();
  if (!guard.ok() || !(*guard)->view) {
    sink->emit("preview://screenshot-result", nullptr);
    return;
  }
  (*guard)->view->snapshot_png([sink](std::string png) {
    if (png.empty()) sink->emit("preview://screenshot-result", nullptr);
    else sink->emit("preview://screenshot-result", Json("data:image/png;base64," + text::base64_encode(png)));
  });
}

}  // namespace

// Both slots are filled at the very end, so a failure on the first navigation leaves them empty
// and the next call starts afresh.
Reply navigate(const std::shared_ptr<PreviewState>& state, AppHandle& app, std::shared_ptr<EventSink> sink,
               std::string_view url, const PreviewBounds& bounds) {
  auto guard = TRY(state->lock());
  if (guard->view) {
    // The bridge stays; the agent comes with the new page and reconnects to it. The
    // view keeps its place: the page moves it with resize.
    auto parsed = url::parse(url);
    // The URL is parsed before the view is touched, so a bad one leaves the current page showing.
    if (!parsed.ok()) return err(std::move(parsed).error());
    if (auto r = guard->view->navigate(parsed->href()); !r.ok()) return err(std::move(r).error());
    return null_reply();
  }

  BridgeOptions options;
  // Runs on the bridge's thread, so the capture is posted to the main thread. The state is held
  // weakly because it owns the bridge that owns this callback; a strong pointer would form a
  // cycle. `app` is a raw pointer and must outlive the bridge.
  options.on_screenshot_export_failed = [app = &app, weak = std::weak_ptr<PreviewState>(state), sink] {
    app->post_to_main([weak, sink] {
      if (auto s = weak.lock()) answer_with_native_capture(*s, sink);
      else sink->emit("preview://screenshot-result", nullptr);
    });
  };
  // Must come before the view is described: the scripts injected into it contain the port and
  // tokens that are known only now.
  auto started = DevToolsBridge::start(sink, std::move(options));
  if (!started.ok()) return err("DevTools bridge: " + started.error());
  // From here on a failure lets go of the bridge without waiting for it.
  std::shared_ptr<DevToolsBridge> bridge = std::move(started).value();
  std::string agent = agent_script(bridge->port(), bridge->token());
  std::string tools = tools_channel_script(bridge->port(), bridge->tools_token());

  auto parsed = url::parse(url);
  if (!parsed.ok()) return err(std::move(parsed).error());

  ChildViewSpec spec;
  spec.label = "preview";
  spec.url = parsed->href();
  // The page's agent and the tools' channel get different tokens and different script worlds; the
  // bridge tells their roles apart by the token.
  spec.init_scripts = {std::move(agent)};
  spec.isolated_init_scripts = {std::move(tools)};
  spec.bounds = to_bounds(bounds);
  auto child = app.add_child_view("main", std::move(spec));
  if (!child.ok()) return err(std::move(child).error());
  guard->view = std::move(child).value();
  guard->bridge = std::move(bridge);
  return null_reply();
}

// Navigates again to the address the view reports now, which may differ from the last one passed
// to navigate. With no view, or no readable address, it succeeds without doing anything.
Reply reload(PreviewState& state) {
  auto guard = TRY(state.lock());
  if (!guard->view) return null_reply();
  auto current = guard->view->uri();
  if (!current.ok()) return null_reply();
  if (auto r = guard->view->navigate(*current); !r.ok()) return err(std::move(r).error());
  return null_reply();
}

Reply resize(PreviewState& state, const PreviewBounds& bounds) {
  auto guard = TRY(state.lock());
  if (guard->view) guard->view->set_bounds(to_bounds(bounds));
  return null_reply();
}

Reply destroy(PreviewState& state) {
  auto guard = TRY(state.lock());
  if (auto bridge = std::move(guard->bridge)) {
    guard->bridge = nullptr;
    // Waits for the bridge's thread while the state lock is held. The export-failure callback must
    // therefore never take this lock itself; it only posts to the main thread.
    bridge->stop();
  }
  if (auto view = std::move(guard->view)) {
    guard->view = nullptr;
    view->close();
  }
  return null_reply();
}

// Names no script world, so the script runs in the view's default one. Tool scripts need run_tool
// instead, since __talvu_send belongs to the isolated world.
Reply evaluate(PreviewState& state, std::string_view script) {
  auto guard = TRY(state.lock());
  if (guard->view) guard->view->evaluate(std::string(script));
  return null_reply();
}

Reply run_tool(PreviewState& state, std::string_view script) {
  auto guard = TRY(state.lock());
  if (guard->view) guard->view->evaluate(std::string(script), ScriptWorld::Isolated);
  return null_reply();
}

Reply screenshot(PreviewState& state) { return run_tool(state, screenshot_script()); }

namespace {

PreviewState& state_of(CommandContext& ctx) { return ctx.state.get<PreviewState>(); }

Reply navigate_command(const Invocation& inv, CommandContext& ctx) {
  // A missing or mistyped argument returns here, before the state is locked or a bridge started.
  auto url = TRY(Args(inv).required<std::string>("url"));
  auto bounds = TRY(Args(inv).required<PreviewBounds>("bounds"));
  // Passes shared ownership, where the other commands pass a reference, because navigate needs a
  // weak_ptr to the state for its callback.
  return navigate(ctx.state.share<PreviewState>(), ctx.app, ctx.app.event_sink(), url, bounds);
}

Reply reload_command(const Invocation&, CommandContext& ctx) { return reload(state_of(ctx)); }

Reply resize_command(const Invocation& inv, CommandContext& ctx) {
  auto bounds = TRY(Args(inv).required<PreviewBounds>("bounds"));
  return resize(state_of(ctx), bounds);
}

Reply destroy_command(const Invocation&, CommandContext& ctx) { return destroy(state_of(ctx)); }

// The expression goes to the view as it is, whereas the selector, value and scheme commands embed
// their arguments as string literals.
Reply execute_js_command(const Invocation& inv, CommandContext& ctx) {
  auto expression = TRY(Args(inv).required<std::string>("expression"));
  return evaluate(state_of(ctx), expression);
}

Reply click_command(const Invocation& inv, CommandContext& ctx) {
  auto selector = TRY(Args(inv).required<std::string>("selector"));
  return run_tool(state_of(ctx), click_script(selector));
}

Reply fill_command(const Invocation& inv, CommandContext& ctx) {
  auto selector = TRY(Args(inv).required<std::string>("selector"));
  auto value = TRY(Args(inv).required<std::string>("value"));
  return run_tool(state_of(ctx), fill_script(selector, value));
}

Reply hover_command(const Invocation& inv, CommandContext& ctx) {
  auto selector = TRY(Args(inv).required<std::string>("selector"));
  return run_tool(state_of(ctx), hover_script(selector));
}

Reply inspect_command(const Invocation& inv, CommandContext& ctx) {
  auto selector = TRY(Args(inv).required<std::string>("selector"));
  return run_tool(state_of(ctx), inspect_script(selector));
}

Reply snapshot_command(const Invocation&, CommandContext& ctx) { return run_tool(state_of(ctx), snapshot_script()); }

Reply screenshot_command(const Invocation&, CommandContext& ctx) { return screenshot(state_of(ctx)); }

Reply set_color_scheme_command(const Invocation& inv, CommandContext& ctx) {
  auto scheme = TRY(Args(inv).required<std::string>("scheme"));
  return run_tool(state_of(ctx), color_scheme_script(scheme));
}

}  // namespace

// Commands are looked up by these strings, so renaming one here also means changing its callers.
void register_view_commands(CommandTable& table) {
  table.add("preview_navigate", Execution::Sync, navigate_command);
  table.add("preview_reload", Execution::Sync, reload_command);
  table.add("preview_resize", Execution::Sync, resize_command);
  table.add("preview_destroy", Execution::Sync, destroy_command);
  table.add("preview_execute_js", Execution::Sync, execute_js_command);
  table.add("preview_click", Execution::Sync, click_command);
  table.add("preview_fill", Execution::Sync, fill_command);
  table.add("preview_hover", Execution::Sync, hover_command);
  table.add("preview_inspect", Execution::Sync, inspect_command);
  table.add("preview_snapshot", Execution::Sync, snapshot_command);
  table.add("preview_screenshot", Execution::Sync, screenshot_command);
  table.add("preview_set_color_scheme", Execution::Sync, set_color_scheme_command);
}

}  // namespace talvu::preview
