#pragma once

// The project watcher: one watched root at a time, whose settled changes become
// "fs-changed" (the file tree changed) and "git-changed" (something under .git
// changed) events for the page.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "platform/watch/watcher.hpp"

namespace talvu::filesystem {

// What one batch of changes means for the page.
struct BatchVerdict {
  bool tree = false;  // reload the file tree
  bool git = false;   // rerun the git status
  bool operator==(const BatchVerdict&) const = default;
};

// Judges only the part of each path below the watched root, so a project that lies
// inside a folder named build or .git is watched like any other.
BatchVerdict judge_batch(const std::vector<watch::Change>& changes);

// Turns one delivery of the watcher into events ("fs-changed" first, then
// "git-changed"), each carrying `root` as a JSON string.
void watch_event_handler(EventSink& sink, const std::string& root, watch::Delivery delivery);

class WatcherState {
 public:
  explicit WatcherState(std::chrono::milliseconds debounce = std::chrono::milliseconds(500)) : debounce_(debounce) {}

  // Replaces any running watcher with one on `path`. When the watch cannot be set
  // up, the old watcher is gone all the same and nothing is watched.
  TalvuResult<Unit> start(const std::string& path, std::shared_ptr<EventSink> sink);
  TalvuResult<Unit> stop();
  bool watching() const;

 private:
  std::chrono::milliseconds debounce_;
  mutable std::mutex mu_;
  std::unique_ptr<watch::DebouncedWatcher> watcher_;
  bool active_ = false;  // the stored watcher has a working watch
};

}  // namespace talvu::filesystem
