/*
 * Watches one project root and boils a batch of file changes down to at most two page events. The
 * callback made in start() owns the root and a share of the sink, and passes a delivery through
 * watch_event_handler(), which lets judge_batch() pick the events. start(), stop() and watching()
 * meet under one mutex, while the callback takes no part in that state.
 */
#include "filesystem/watcher_state.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/log/log.hpp"

namespace talvu::filesystem {

namespace {

constexpr std::string_view kTarget = "talvu::filesystem";

// Matched against whole components and by exact case, so "build2" or "Build" is not ignored.
constexpr std::array<std::string_view, 11> kWatcherIgnored{
    ".git", "dist", "venv", ".next", "build", ".venv", "target", ".turbo", ".cache", "__pycache__", "node_modules"};

bool watcher_ignores(std::string_view component) {
  return std::find(kWatcherIgnored.begin(), kWatcherIgnored.end(), component) != kWatcherIgnored.end();
}

}  // namespace

BatchVerdict judge_batch(const std::vector<watch::Change>& changes) {
  BatchVerdict v;
  for (const auto& change : changes) {
    // A rescan names no path to judge, so both views are reloaded.
    if (change.rescan) {
      v.tree = v.git = true;
      continue;
    }
    bool in_git = false, ignored = false;
    std::string_view rest = change.relative;
    while (!rest.empty()) {
      auto slash = rest.find('/');
      std::string_view component = rest.substr(0, slash);
      if (component == ".git") {
        in_git = true;
        break;
      }
      // The walk goes on, because a .git further down still wins: "build/x/.git/HEAD" sets git,
      // "build/x.o" sets nothing. An empty relative path skips the loop and counts as a tree
      // change.
      if (watcher_ignores(component)) ignored = true;
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (in_git) v.git = true;
    else if (!ignored) v.tree = true;
  }
  return v;
}

void watch_event_handler(EventSink& sink, const std::string& root, watch::Delivery delivery) {
  if (!delivery.ok()) {
    log::warn(kTarget, "Watcher error: " + delivery.error());
    return;
  }
  BatchVerdict v = judge_batch(delivery.value());
  if (v.tree) sink.emit("fs-changed", Json(root));
  if (v.git) sink.emit("git-changed", Json(root));
}

TalvuResult<Unit> WatcherState::start(const std::string& path, std::shared_ptr<EventSink> sink) {
  watch::Options options;
  options.debounce = debounce_;
  // 2000 ms with the default debounce of 500 ms.
  options.max_latency = debounce_ * 4;
  // Nothing inside these folders can raise an event, so they are not watched inside:
  // a dependency folder alone can hold more folders than the system allows watches.
  // Folders named .git are watched: their changes are the "git-changed" events.
  options.skip_inside = [](std::string_view name) { return name != ".git" && watcher_ignores(name); };
  auto created = watch::DebouncedWatcher::create(
      std::move(options), [sink = std::move(sink), root = path](watch::Delivery d) {
        watch_event_handler(*sink, root, std::move(d));
      });
  if (!created.ok()) return Err{TalvuError::watcher(created.error())};

  std::lock_guard lock(mu_);
  watcher_ = std::move(created).value();  // the old watcher, if any, stops here
  // Cleared before the watch is added: if that fails, watcher_ stays set, yet watching() answers
  // false.
  active_ = false;
  auto added = watcher_->watch_recursive(path);
  if (!added.ok()) return Err{TalvuError::watcher(added.error())};
  active_ = true;
  log::info(kTarget, "File watcher started for: " + path);
  return Unit{};
}

TalvuResult<Unit> WatcherState::stop() {
  std::lock_guard lock(mu_);
  // Stopping twice, or before any start, succeeds without a log line.
  if (watcher_) {
    watcher_.reset();
    active_ = false;
    log::info(kTarget, "File watcher stopped");
  }
  return Unit{};
}

bool WatcherState::watching() const {
  std::lock_guard lock(mu_);
  return watcher_ && active_;
}

}  // namespace talvu::filesystem
