/*
 * Runs a single web view laid over the main window and offers it as commands. The handlers read
 * the arguments, fetch the shared AcademyState and turn results into replies. navigate() checks
 * the address, then open_checked() steers the view held in the state or creates one; the other
 * operations act on that view and succeed without effect when there is none. The view is reached
 * only after taking the state's lock.
 */
#include "academy/manager.hpp"

#include "academy/origins.hpp"
#include "core/app_handle.hpp"
#include "core/state.hpp"
#include "platform/url/url.hpp"

namespace talvu::academy {

namespace {

ViewBounds to_view(const AcademyBounds& b) { return {b.x, b.y, b.width, b.height}; }

}  // namespace

Result<Unit> navigate(AcademyState& state, AppHandle& app, std::shared_ptr<EventSink> sink,
                      const std::string& url, const AcademyBounds& bounds, const std::optional<std::string>& session_js) {
  // One list serves both the check and the script built for a new view, so the two agree on the
  // hosts.
  const std::vector<std::string> hosts = allowed_hosts();
  // Checked on every call, before anything else, also when a view exists.
  if (!is_allowed_origin(url, hosts)) return err("Navigation blocked: " + url + " is not an allowed origin");
  return open_checked(state, app, std::move(sink), url, bounds, session_js, hosts);
}

Result<Unit> open_checked(AcademyState& state, AppHandle& app, std::shared_ptr<EventSink> sink,
                          const std::string& url, const AcademyBounds& bounds,
                          const std::optional<std::string>& session_js, const std::vector<std::string>& hosts) {
  auto guard = TRY(state.lock());
  // An existing view is only sent to the new address. The bounds, session script and sink count at
  // creation alone, so a changed session script needs destroy() first.
  if (auto& view = guard->view) {
    auto parsed = TRY(url::parse(url));
    return view->navigate(parsed.href());
  }
  ChildViewSpec spec;
  spec.label = "academy";
  spec.url = TRY(url::parse(url)).href();
  spec.init_scripts = {init_script(session_js, hosts)};
  // The callback outlives this call, so it takes over the sink; with a null sink the event is
  // dropped.
  spec.on_page_loaded = [sink = std::move(sink)](const std::string&) {
    if (sink) sink->emit("academy-page-loaded", Json(nullptr));
  };
  spec.bounds = to_view(bounds);
  // Stored only on success: after a failure the state still has no view, and the next call tries
  // to create it again.
  guard->view = TRY(app.add_child_view("main", std::move(spec)));
  return Unit{};
}

Result<Unit> reload(AcademyState& state) {
  auto guard = TRY(state.lock());
  auto& view = guard->view;
  if (!view) return Unit{};
  auto current = view->uri();
  // A view whose address cannot be read is left as it is, and the caller still gets success.
  if (!current.ok()) return Unit{};
  // A new navigation to the same address, not the engine's own reload; the
  // allow-list is not consulted.
  return view->navigate(*current);
}

Result<Unit> resize(AcademyState& state, const AcademyBounds& bounds) {
  auto guard = TRY(state.lock());
  if (auto& view = guard->view) view->set_bounds(to_view(bounds));
  return Unit{};
}

Result<Unit> destroy(AcademyState& state) {
  auto guard = TRY(state.lock());
  // The state gives up the view before close() runs, while the local pointer keeps it alive for
  // that call.
  std::shared_ptr<ChildView> view = std::move(guard->view);
  guard->view.reset();
  if (view) view->close();
  return Unit{};
}

// Success means only that the script was handed to the view, if there is one; its outcome is not
// passed back.
Result<Unit> execute_js(AcademyState& state, const std::string& expression) {
  auto guard = TRY(state.lock());
  if (auto& view = guard->view) view->evaluate(expression);
  return Unit{};
}

namespace {

Reply navigate_command(const Invocation& inv, CommandContext& ctx) {
  Args args(inv);
  auto url = TRY(args.required<std::string>("url"));
  auto bounds = TRY(args.required<AcademyBounds>("bounds"));
  auto session_js = TRY(args.optional<std::string>("sessionJs"));
  return to_reply(
      navigate(ctx.state.get<academy::AcademyState>(), ctx.app, ctx.app.event_sink(), url, bounds, session_js));
}

Reply reload_command(const Invocation&, CommandContext& ctx) {
  return to_reply(reload(ctx.state.get<academy::AcademyState>()));
}

Reply resize_command(const Invocation& inv, CommandContext& ctx) {
  auto bounds = TRY(Args(inv).required<AcademyBounds>("bounds"));
  return to_reply(resize(ctx.state.get<academy::AcademyState>(), bounds));
}

Reply destroy_command(const Invocation&, CommandContext& ctx) {
  return to_reply(destroy(ctx.state.get<academy::AcademyState>()));
}

Reply execute_js_command(const Invocation& inv, CommandContext& ctx) {
  auto expression = TRY(Args(inv).required<std::string>("expression"));
  return to_reply(execute_js(ctx.state.get<academy::AcademyState>(), expression));
}

}  // namespace

void register_commands(CommandTable& table) {
  table.add("academy_navigate", Execution::Sync, navigate_command);
  table.add("academy_reload", Execution::Sync, reload_command);
  table.add("academy_resize", Execution::Sync, resize_command);
  table.add("academy_destroy", Execution::Sync, destroy_command);
  table.add("academy_execute_js", Execution::Sync, execute_js_command);
}

}  // namespace talvu::academy
