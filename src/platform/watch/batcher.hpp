#pragma once

// The debouncing model of the watcher, free of threads and of inotify so that its
// timing rules can be tested with a hand-driven clock.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace talvu::watch {

using Clock = std::chrono::steady_clock;

// One changed path: the watched root exactly as it was given, and the part of the
// path below it ("" for the root itself). Keeping the two apart lets a consumer
// judge only what lies below its root.
struct Change {
  std::string root;
  std::string relative;
  // Set when the kernel dropped notifications: anything below the root may have
  // changed, so consumers should refresh everything.
  bool rescan = false;

  std::string full() const;
  bool operator==(const Change&) const = default;
};

// Collects changes and releases them together once the burst has settled: a batch
// becomes due when no change arrived for `debounce`, or, under changes that never
// stop, when its oldest change has waited `max_latency`.
class Batcher {
 public:
  Batcher(std::chrono::milliseconds debounce, std::chrono::milliseconds max_latency)
      : debounce_(debounce), max_latency_(max_latency) {}

  void add(Change change, Clock::time_point now);
  bool empty() const { return pending_.empty(); }
  // When the pending batch becomes due; empty when nothing is pending.
  std::optional<Clock::time_point> deadline() const;
  // The whole pending batch, in order of first arrival, when it is due at `now`;
  // otherwise nothing and the batch stays pending.
  std::vector<Change> take_if_due(Clock::time_point now);

 private:
  std::chrono::milliseconds debounce_;
  std::chrono::milliseconds max_latency_;
  std::vector<Change> pending_;
  std::unordered_set<std::string> seen_;  // root + '\0' + relative, to merge repeats
  Clock::time_point first_{};
  Clock::time_point last_{};
};

}  // namespace talvu::watch
