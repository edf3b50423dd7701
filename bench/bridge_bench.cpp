// Page-to-native round trips and native-to-page event throughput inside the real
// web view. Run under a display (xvfb-run -a build/bench/bridge_bench); prints the
// median and p99 round trip over 10,000 calls and the events per second delivered
// in order from a worker thread.

#include <cstdio>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/state.hpp"
#include "platform/webview/shell.hpp"

using namespace talvu;

namespace {

constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
const T = window.__TALVU__;
async function main() {
  const calls = 10000, samples = [];
  for (let i = 0; i < 200; i++) await T.invoke('noop', {});
  const t0 = performance.now();
  for (let i = 0; i < calls; i++) {
    const s = performance.now();
    await T.invoke('noop', { i });
    samples.push(performance.now() - s);
  }
  const total = performance.now() - t0;
  // The engine rounds performance.now() to whole milliseconds, so single calls read
  // 0 or 1; means over batches of 50 calls give the finer figure.
  const batches = [];
  for (let b = 0; b < calls; b += 50) batches.push(samples.slice(b, b + 50).reduce((x, y) => x + y, 0) / 50);
  batches.sort((a, b) => a - b);
  samples.sort((a, b) => a - b);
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
    calls, meanMs: total / calls, medianMs: samples[calls >> 1], p99Ms: samples[Math.floor(calls * 0.99)],
    batchMedianMs: batches[batches.length >> 1], batchP99Ms: batches[Math.floor(batches.length * 0.99)],
    events, eventMs, eventsPerSecond: events / (eventMs / 1000), inOrder } });
}
main().catch((e) => T.invoke('report', { result: { error: String(e) } }));
</script></body></html>)HTML";

}  // namespace

int main(int argc, char** argv) {
  if (!webview::Shell::init_toolkit(&argc, &argv)) {
    std::fprintf(stderr, "bridge_bench needs a display (run it under xvfb-run)\n");
    return 1;
  }
  CommandTable table;
  webview::Shell* shell_ptr = nullptr;
  table.add("noop", Execution::Sync, [](const Invocation&, CommandContext&) -> Reply { return Json(nullptr); });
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
    std::printf("%s\n", inv.args.value("result", json::object()).dump(2).c_str());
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
