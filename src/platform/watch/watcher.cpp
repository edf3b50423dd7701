/*
 * Watches folder trees through inotify and hands debounced batches to a handler. The reader thread
 * polls the inotify descriptor and the stop signal, turns events into changes under watch_mu, then
 * passes them through push to the batcher and the error queue under batch_mu. The debouncing
 * thread sleeps on batch_cv until the deadline and calls the handler with neither lock held.
 * watch_recursive feeds the same queues from its caller's thread. Stopping sets a flag, wakes both
 * threads and joins those that are not the calling thread.
 */
#include "platform/watch/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/system/error.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"

namespace talvu::watch {

namespace {

// What a watched folder reports. Reads and opens are left out on purpose: a tool
// that only looks at the tree (git status, an indexer) must not wake the watcher.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string watch_error_text(int errnum, const std::string& path) {
  // From inotify_add_watch this code means the watch limit, so the usual text about a full device
  // would mislead.
  if (errnum == ENOSPC)
    return "cannot watch " + path + ": the system's limit of inotify watches is reached (fs.inotify.max_user_watches)";
  return "cannot watch " + path + ": " + sys::os_error_text(errnum);
}

std::string join_rel(const std::string& rel, std::string_view name) {
  // An empty rel is the root itself: "" and "src" give "src", not "/src".
  if (rel.empty()) return std::string(name);
  std::string out = rel;
  out += '/';
  out += name;
  return out;
}

}  // namespace

struct DebouncedWatcher::Impl {
  // What a watch descriptor stands for. The index stays valid because roots only ever grows.
  struct WatchedDir {
    std::size_t root = 0;
    std::string relative;
  };

  Options options;
  Handler handler;
  sys::Fd inotify;
  std::shared_ptr<sys::StopSignal> stop_event;

  std::mutex watch_mu;  // guards roots and dirs; taken before batch_mu, never after
  std::vector<std::string> roots;
  // Keyed by watch descriptor, which is how an event names its folder.
  std::unordered_map<int, WatchedDir> dirs;

  std::mutex batch_mu;
  std::condition_variable batch_cv;
  Batcher batcher;
  std::deque<std::string> errors;
  bool stopping = false;

  std::thread reader;
  std::thread debouncer;

  // batcher is built from options, so options must stay declared before it: members are
  // initialised in declaration order.
  Impl(Options opts, Handler h, sys::Fd ifd, std::shared_ptr<sys::StopSignal> stop)
      : options(std::move(opts)),
        handler(std::move(h)),
        inotify(std::move(ifd)),
        stop_event(std::move(stop)),
        batcher(options.debounce, options.max_latency) {}

  bool skip_inside(std::string_view name) const { return options.skip_inside && options.skip_inside(name); }

  void push(std::vector<Change> changes, std::vector<std::string> errs) {
    if (changes.empty() && errs.empty()) return;
    {
      std::lock_guard lock(batch_mu);
      // One timestamp serves the whole call, so changes read together count as one arrival.
      auto now = Clock::now();
      for (auto& c : changes) batcher.add(std::move(c), now);
      for (auto& e : errs) errors.push_back(std::move(e));
    }
    batch_cv.notify_all();
  }

  // Watches the folder root/relative and every folder below it. With `report`, every
  // entry found is reported as changed: it appeared before its folder's watch was in
  // place, so no notification will ever come for it. Caller holds watch_mu.
  // Returns the error of the first folder when that one cannot be watched.
  std::optional<std::string> add_tree(std::size_t root, const std::string& relative, bool report,
                                      std::vector<Change>& changes, std::vector<std::string>& errs) {
    struct Pending {
      std::string relative;
      bool via_link;
    };
    std::vector<Pending> stack{{relative, false}};
    std::set<std::pair<dev_t, ino_t>> visited;
    bool first = true;
    while (!stack.empty()) {
      Pending dir = std::move(stack.back());
      stack.pop_back();
      bool top = std::exchange(first, false);
      Change where{roots[root], dir.relative};
      std::string full = where.full();

      // stat follows links, so a link to a folder passes the test below. A folder that vanished
      // after it was listed is skipped quietly, unless it is the starting one.
      struct stat st {};
      int rc = ::stat(full.c_str(), &st);
      if (rc != 0 || !S_ISDIR(st.st_mode)) {
        int e = rc != 0 ? errno : ENOTDIR;
        if (top) return watch_error_text(e, full);
        continue;
      }
      // Device and inode identify a folder whatever path led to it, so a link back to an ancestor
      // ends here.
      if (!visited.insert({st.st_dev, st.st_ino}).second) continue;

      // The watch goes in before the folder is listed. An entry created in between then shows up
      // in the listing, as an event, or both; in the opposite order it could be missed.
      int wd = ::inotify_add_watch(inotify.get(), full.c_str(), kMask);
      if (wd < 0) {
        std::string text = watch_error_text(errno, full);
        if (top) return text;
        errs.push_back(std::move(text));
        continue;
      }
      // For an inode already watched inotify returns the existing descriptor. A link then leaves
      // the recorded path alone, a real path replaces it, and the same path again, as after an
      // overflow, goes on to list its subfolders.
      auto known = dirs.find(wd);
      if (known != dirs.end() && dir.via_link && !(known->second.root == root && known->second.relative == dir.relative)) {
        // Already watched under its real path (or another link): one path per folder.
        continue;
      }
      dirs[wd] = WatchedDir{root, dir.relative};

      DIR* d = ::opendir(full.c_str());
      if (!d) continue;
      while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (name == "." || name == "..") continue;
        std::string child = join_rel(dir.relative, name);
        unsigned char type = ent->d_type;
        // Some file systems do not fill in d_type. The entry is then examined without following
        // links, so that a link still shows as a link.
        if (type == DT_UNKNOWN) {
          struct stat cst {};
          if (::fstatat(::dirfd(d), ent->d_name, &cst, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(cst.st_mode) ? DT_DIR : S_ISLNK(cst.st_mode) ? DT_LNK : DT_REG;
        }
        if (report) changes.push_back(Change{roots[root], child});
        if (type == DT_DIR) {
          // child was copied into changes above and can be moved now; name views the directory
          // entry, not child, and stays valid.
          if (!skip_inside(name)) stack.push_back({std::move(child), false});
        } else if (type == DT_LNK) {
          struct stat target {};
          if (::fstatat(::dirfd(d), ent->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode) && !skip_inside(name))
            stack.push_back({std::move(child), true});
        }
      }
      ::closedir(d);
    }
    return std::nullopt;
  }

  // A folder moved away takes its watches along; forget them so that its later
  // events are not reported under the old path.
  void forget_tree(std::size_t root, const std::string& relative) {
    // The slash keeps siblings apart: forgetting "src" drops "src/a" but not "src2".
    std::string prefix = relative + "/";
    for (auto it = dirs.begin(); it != dirs.end();) {
      const auto& w = it->second;
      if (w.root == root && (w.relative == relative || w.relative.compare(0, prefix.size(), prefix) == 0)) {
        ::inotify_rm_watch(inotify.get(), it->first);
        // The kernel queues IN_IGNORED for the removed watch; with the entry gone, handle_events
        // drops that event.
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle_events(const char* buf, ssize_t len) {
    std::vector<Change> changes;
    std::vector<std::string> errs;
    {
      std::lock_guard lock(watch_mu);
      for (const char* p = buf; p < buf + len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        // Events vary in size: len counts the name with its padding and is 0 when the event
        // concerns the watched folder itself.
        p += sizeof(inotify_event) + ev->len;
        // An overflow event carries the descriptor -1, so it must be handled before the lookup
        // below discards it.
        if (ev->mask & IN_Q_OVERFLOW) {
          // Notifications were lost: everything may have changed, and folders
          // created meanwhile have no watch yet.
          for (std::size_t r = 0; r < roots.size(); ++r) {
            changes.push_back(Change{roots[r], "", true});
            add_tree(r, "", false, changes, errs);
          }
          continue;
        }
        auto it = dirs.find(ev->wd);
        if (it == dirs.end()) continue;
        // The kernel has already removed this watch; only the map entry is left to drop.
        if (ev->mask & IN_IGNORED) {
          dirs.erase(it);
          continue;
        }
        std::size_t root = it->second.root;
        std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
        std::string rel = name.empty() ? it->second.relative : join_rel(it->second.relative, name);
        changes.push_back(Change{roots[root], rel});
        if (!(ev->mask & IN_ISDIR) || name.empty()) continue;
        // Renaming folder a to b gives IN_MOVED_FROM for a, then IN_MOVED_TO for b: the old
        // watches are forgotten first, then b is walked afresh under its new path.
        if (ev->mask & IN_MOVED_FROM) forget_tree(root, rel);
        if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && !skip_inside(name)) add_tree(root, rel, true, changes, errs);
      }
    }
    // Called after watch_mu is released, so the reader does not hold it while waiting for
    // batch_mu.
    push(std::move(changes), std::move(errs));
  }

  void read_loop() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {stop_event->fd(), POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        push({}, {"poll failed: " + sys::os_error_text(errno)});
        return;
      }
      // The stop descriptor is tested first, so pending notifications do not delay the end of the
      // thread.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      // The descriptor is non-blocking: reading goes on until EAGAIN, then poll waits again.
      for (;;) {
        ssize_t len = ::read(inotify.get(), buf, sizeof buf);
        if (len < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) break;
          push({}, {"reading notifications failed: " + sys::os_error_text(errno)});
          return;
        }
        if (len == 0) break;
        handle_events(buf, len);
      }
    }
  }

  void deliver(Delivery d) {
    try {
      handler(std::move(d));
    } catch (...) {
      // A handler's failure must not end the watcher's thread or the process.
    }
  }

  // Queued errors go out ahead of batches. The lock is released around each delivery, so push can
  // go on adding and the handler may call watch_recursive. Changes still pending when stopping is
  // set are dropped.
  void debounce_loop() {
    std::unique_lock lock(batch_mu);
    while (!stopping) {
      if (!errors.empty()) {
        std::string e = std::move(errors.front());
        errors.pop_front();
        lock.unlock();
        deliver(Err{std::move(e)});
        lock.lock();
        continue;
      }
      auto due = batcher.deadline();
      if (!due) {
        batch_cv.wait(lock);
        continue;
      }
      if (Clock::now() < *due) {
        // A change arriving during the wait moves the deadline, so after each wake-up the loop
        // computes it again.
        batch_cv.wait_until(lock, *due);
        continue;
      }
      auto batch = batcher.take_if_due(Clock::now());
      if (batch.empty()) continue;
      lock.unlock();
      deliver(std::move(batch));
      lock.lock();
    }
  }

  void stop() {
    {
      // Without the lock the debouncing thread could test the flag, miss the notification and then
      // sleep on.
      std::lock_guard lock(batch_mu);
      stopping = true;
    }
    batch_cv.notify_all();
    stop_event->trigger();
    auto self = std::this_thread::get_id();
    for (std::thread* t : {&reader, &debouncer}) {
      // A thread that create could not start is not joinable.
      if (!t->joinable()) continue;
      // The handler dropping its own watcher must not join its own thread.
      if (t->get_id() == self) t->detach();
      else t->join();
    }
  }
};

DebouncedWatcher::DebouncedWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DebouncedWatcher::~DebouncedWatcher() {
  if (impl_) impl_->stop();
}

Result<std::unique_ptr<DebouncedWatcher>> DebouncedWatcher::create(Options options, Handler handler) {
  sys::Fd ifd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!ifd) return err("cannot start inotify: " + sys::os_error_text(errno));
  auto stop = sys::StopSignal::create();
  if (!stop) return err("cannot create the stop event: " + stop.error());
  auto impl = std::make_unique<Impl>(std::move(options), std::move(handler), std::move(ifd), std::move(stop).value());
  // make_unique cannot reach the private constructor.
  std::unique_ptr<DebouncedWatcher> watcher(new DebouncedWatcher(std::move(impl)));
  Impl* raw = watcher->impl_.get();
  try {
    raw->reader = std::thread([raw] { raw->read_loop(); });
    raw->debouncer = std::thread([raw] { raw->debounce_loop(); });
  } catch (const std::system_error& e) {
    // Returning destroys watcher, and its destructor stops a reader that had already started.
    return err(std::string("cannot start the watcher's threads: ") + e.what());
  }
  return watcher;
}

Status<> DebouncedWatcher::watch_recursive(const std::string& root) {
  std::vector<Change> changes;
  std::vector<std::string> errs;
  std::optional<std::string> failed;
  {
    std::lock_guard lock(impl_->watch_mu);
    // add_tree finds the root by index, so it is recorded first. A root that fails stays in the
    // list, and an overflow tries it again.
    impl_->roots.push_back(root);
    failed = impl_->add_tree(impl_->roots.size() - 1, "", false, changes, errs);
  }
  impl_->push(std::move(changes), std::move(errs));
  if (failed) return err(std::move(*failed));
  return {};
}

}  // namespace talvu::watch
