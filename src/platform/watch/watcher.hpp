#pragma once

// A debounced, recursive directory watcher over Linux inotify. One thread reads the
// kernel's notifications and keeps a watch on every folder below each root (also on
// folders created later); a second thread releases settled changes in batches to
// the handler. Destroying the watcher stops both threads; after the destructor
// returns the handler is never called again.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/watch/batcher.hpp"

namespace talvu::watch {

// One delivery to the handler: a batch of changed paths, or an error text.
using Delivery = Result<std::vector<Change>, std::string>;
using Handler = std::function<void(Delivery)>;

struct Options {
  std::chrono::milliseconds debounce{500};
  // Under changes that never settle, a batch still goes out after this long.
  std::chrono::milliseconds max_latency{2000};
  // Folders for which this returns true are not watched inside (their own creation
  // and removal are still seen by the parent). Given the folder's name only.
  std::function<bool(std::string_view name)> skip_inside;
};

class DebouncedWatcher {
 public:
  static Result<std::unique_ptr<DebouncedWatcher>> create(Options options, Handler handler);
  ~DebouncedWatcher();
  DebouncedWatcher(const DebouncedWatcher&) = delete;
  DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

  // Watches `root` and every folder below it, following symbolic links to folders
  // (each folder is watched once, so a link loop ends). Fails when the root cannot
  // be watched; a folder below it that cannot be watched is reported as an error
  // delivery and the rest is still watched.
  Status<> watch_recursive(const std::string& root);

  struct Impl;

 private:
  explicit DebouncedWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvu::watch
