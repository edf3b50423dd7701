// Native terminal throughput: a child writes 200 MB to its pseudo-terminal, and we
// time how long until the last "pty-output" has reached a counting event sink. The
// same child read by a bare loop over the same kind of terminal gives the raw rate;
// the ratio shows what the session's reader (decoding, port scan, events) costs.
// Target: the session reaches at least half the raw rate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pty/process.hpp"
#include "platform/pty/pty.hpp"
#include "terminal/terminal.hpp"

using namespace talvu;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kBytes = 200'000'000;

std::string flood_command() { return std::string(TALVU_STUB_DIR) + "/flood " + std::to_string(kBytes); }

class CountingSink final : public EventSink {
 public:
  void emit(std::string_view event, Json payload) override {
    if (event == "pty-output") {
      bytes += payload["data"].get_ref<const std::string&>().size();
      ++events;
    } else if (event == "pty-exit") {
      done = true;
    }
    std::lock_guard lock(mu);
    cv.notify_all();
  }
  // Takes the output in as a page does, acknowledging what arrived (the flood is
  // ASCII, so bytes are the page's units), until the child has exited: without
  // acknowledgements the reader stops after one output window.
  void drain(terminal::TerminalState& state, const std::string& id) {
    std::uint64_t acknowledged = 0;
    std::unique_lock lock(mu);
    while (true) {
      cv.wait(lock, [&] { return done || bytes > acknowledged; });
      if (done) return;
      std::uint64_t seen = bytes;
      lock.unlock();
      terminal::acknowledge_pty_output(state, id, seen - acknowledged);
      acknowledged = seen;
      lock.lock();
    }
  }
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> events{0};
  std::atomic<bool> done{false};
  std::mutex mu;
  std::condition_variable cv;
};

struct Run {
  double seconds;
  std::uint64_t bytes;
  std::uint64_t reads;
};

Run run_session() {
  terminal::TerminalState state;
  auto sink = std::make_shared<CountingSink>();
  auto start = clock_type::now();
  auto id = terminal::spawn_terminal(state, sink, {.command = flood_command()});
  if (!id.ok()) {
    std::fprintf(stderr, "spawn failed: %s\n", id.error().c_str());
    std::exit(1);
  }
  sink->drain(state, *id);
  double secs = std::chrono::duration<double>(clock_type::now() - start).count();
  terminal::close_terminal(state, *id);
  return {secs, sink->bytes.load(), sink->events.load()};
}

Run run_bare() {
  auto start = clock_type::now();
  auto pair = pty::open_pty({24, 80});
  auto resolved = terminal::resolve_command(flood_command(), std::nullopt);
  auto cmd = terminal::describe_child(resolved, terminal::ChildKind::Terminal, std::nullopt);
  auto child = pty::spawn_in_terminal(cmd, pair->child);
  if (!pair.ok() || !child.ok()) {
    std::fprintf(stderr, "bare spawn failed\n");
    std::exit(1);
  }
  pair->child.reset();
  auto stop = sys::StopSignal::create();
  auto reader = pair->master.reader(*stop);
  std::vector<char> buf(4096);
  std::uint64_t bytes = 0, reads = 0;
  while (true) {
    auto r = reader->read(buf.data(), buf.size());
    if (r.outcome != pty::Reader::Outcome::Data) break;
    bytes += r.size;
    ++reads;
  }
  double secs = std::chrono::duration<double>(clock_type::now() - start).count();
  (*child)->wait();
  return {secs, bytes, reads};
}

double rate(const Run& r) { return static_cast<double>(r.bytes) / r.seconds; }

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::vector<double> bare_rates, session_rates;
  for (int i = 0; i < rounds; ++i) {
    Run bare = run_bare();
    Run session = run_session();
    bare_rates.push_back(rate(bare));
    session_rates.push_back(rate(session));
    std::printf("round %d: bare %.1f MB/s (%llu bytes, %llu reads), session %.1f MB/s (%llu bytes, %llu events)\n",
                i + 1, rate(bare) / 1e6, static_cast<unsigned long long>(bare.bytes),
                static_cast<unsigned long long>(bare.reads), rate(session) / 1e6,
                static_cast<unsigned long long>(session.bytes), static_cast<unsigned long long>(session.reads));
  }
  std::sort(bare_rates.begin(), bare_rates.end());
  std::sort(session_rates.begin(), session_rates.end());
  double bare = bare_rates[bare_rates.size() / 2];
  double session = session_rates[session_rates.size() / 2];
  double ratio = session / bare;
  std::printf("median: bare %.1f MB/s, session %.1f MB/s, ratio %.2f (target >= 0.50) %s\n", bare / 1e6,
              session / 1e6, ratio, ratio >= 0.5 ? "OK" : "BELOW TARGET");
  return 0;
}
