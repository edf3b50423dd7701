// Page-to-native round trips and native-to-page event throughput inside the real
// web view. Run under a display (xvfb-run -a build/bench/bridge_bench).
//
// The page makes 10,000 calls one after the other, each as soon as the last one's
// reply has reached it. The page's clock is rounded to whole milliseconds, so the
// native side times them: the time between two calls' arrival is one whole round
// trip (the reply's way to the page, the promise settling, the next call's way
// back), read on a microsecond clock. Percentiles of those, then the events per
// second delivered in order from a worker thread. The last line says whether the
// targets were met.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/state.hpp"
#include "platform/webview/shell.hpp"

using namespace talvu;

namespace {

constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
const T = window.__TALVU__;
async function main() {
  const calls = 10000;
  for (let i = 0; i < 200; i++) await T.invoke('noop', {});
  await T.invoke('start_timing', {});
  const t0 = performance.now();
  for (let i = 0; i < calls; i++) await T.invoke('noop', { i });
  const total = performance.now() - t0;
  const events = 200000;
  let received = 0, inOrder = true, start = 0;
  const finished = new Promise((resolve) => {
    T.listen('bench-event', (e) => {
      if (e.payload.i !== received) inOrder = false;
      received++;
      if (received === events) resolve(performance.now() - start);
    });
  });
  start = performance.now();
  await T.invoke('emit_burst', { count: events });
  const eventMs = await finished;
  await T.invoke('report', { result: {
    calls, pageMeanMs: total / calls, events, eventMs, eventsPerSecond: events / (eventMs / 1000), inOrder } });
}
main().catch((e) => T.invoke('report', { result: { error: String(e) } }));
</script></body></html>)HTML";

// Targets: a call's round trip and the event rate a busy terminal needs.
constexpr double kP50TargetUs = 500;
constexpr double kP99TargetUs = 2000;
constexpr double kEventsTarget = 100000;

using Clock = std::chrono::steady_clock;

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (!webview::Shell::init_toolkit(&argc, &argv)) {
    std::fprintf(stderr, "bridge_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  CommandTable table;
  webview::Shell* shell_ptr = nullptr;
  // Arrival times of the timed calls.
  std::vector<Clock::time_point> arrivals;
  arrivals.reserve(10001);
  bool timing = false;
  table.add("start_timing", Execution::Sync, [&](const Invocation&, CommandContext&) -> Reply {
    timing = true;
    arrivals.push_back(Clock::now());
    return Json(nullptr);
  });
  table.add("noop", Execution::Sync, [&](const Invocation&, CommandContext&) -> Reply {
    if (timing) arrivals.push_back(Clock::now());
    return Json(nullptr);
  });
  table.add("emit_burst", Execution::Sync, [&](const Invocation& inv, CommandContext& ctx) -> Reply {
    auto count = TRY(Args(inv).required<std::uint32_t>("count"));
    auto sink = ctx.app.event_sink();
    std::thread([sink, count] {
      for (std::uint32_t i = 0; i < count; ++i) {
        Json p = Json::object();
        p["i"] = i;
        sink->emit("bench-event", std::move(p));
      }
    }).detach();
    return Json(nullptr);
  });
  table.add("report", Execution::Sync, [&](const Invocation& inv, CommandContext&) -> Reply {
    Json result = inv.args.value("result", json::object());
    if (result.contains("error")) {
      std::printf("page failed: %s\ntarget missed\n", result.dump().c_str());
      shell_ptr->exit(1);
      return Json(nullptr);
    }
    std::vector<double> trips;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
      trips.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
    std::sort(trips.begin(), trips.end());
    double p50 = percentile(trips, 50), p99 = percentile(trips, 99);
    std::printf("round trip of a call, %zu calls one after the other (microseconds, native clock)\n", trips.size());
    std::printf("  p50 %.0f  p90 %.0f  p99 %.0f  p99.9 %.0f  max %.0f  (page's own mean %.3f ms)\n", p50,
                percentile(trips, 90), p99, percentile(trips, 99.9), trips.empty() ? 0.0 : trips.back(),
                result.value("pageMeanMs", 0.0));
    double rate = result.value("eventsPerSecond", 0.0);
    bool in_order = result.value("inOrder", false);
    std::printf("events: %lld delivered in %.0f ms, %.0f per second, %s\n", result.value("events", 0LL),
                result.value("eventMs", 0.0), rate, in_order ? "in order" : "OUT OF ORDER");
    bool met = p50 <= kP50TargetUs && p99 <= kP99TargetUs && rate >= kEventsTarget && in_order;
    std::printf("target %s: p50 <= %.0f us, p99 <= %.0f us, >= %.0f events/s in order\n", met ? "met" : "missed",
                kP50TargetUs, kP99TargetUs, kEventsTarget);
    shell_ptr->exit(0);
    return Json(nullptr);
  });

  AppState state;
  std::unique_ptr<Dispatcher> dispatcher;
  webview::ShellConfig cfg;
  cfg.scheme = "talvuapp";
  cfg.origin = "talvuapp://localhost";
  cfg.app_name = "talvu-bench";
  cfg.windows.push_back({.label = "main", .url = "talvuapp://localhost/bench.html", .title = "bench"});
  cfg.serve = [](std::string_view) { return webview::SchemeResponse{200, {{"Content-Type", "text/html"}}, kPage}; };
  cfg.permit = [](std::string_view, std::string_view, bool) { return false; };
  cfg.invoke = [&](Invocation inv, Caller caller, Dispatcher::ReplyFn reply) {
    return dispatcher->invoke(std::move(inv), caller, std::move(reply));
  };
  webview::Shell shell(cfg);
  shell_ptr = &shell;
  dispatcher = std::make_unique<Dispatcher>(table, CommandContext{state, shell}, [](std::function<void()> f) { f(); });
  return shell.run();
}
