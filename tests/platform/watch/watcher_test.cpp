/*
 * Runs the debounced watcher against real folders under temporary directories. The watcher passes
 * its deliveries to a handler made by a Recorder, which stores batches and errors under a mutex
 * and wakes the waiting test. The handler keeps a bare pointer to its Recorder, so each test
 * declares the Recorder before the watcher and the watcher is destroyed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/watch/watcher.hpp"
#include "temp_dir.hpp"

using namespace talvu;
using namespace talvu::watch;
using namespace std::chrono_literals;
using talvu::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Records deliveries; tests wait on conditions, never on fixed sleeps alone.
class Recorder {
 public:
  Handler handler() {
    return [this](Delivery d) {
      std::lock_guard lock(mu_);
      // A delivery carries either a batch or an error text, and both wake the waiters, which then
      // test their own condition again.
      if (d.ok()) batches_.push_back(std::move(d).value());
      else errors_.push_back(d.error());
      cv_.notify_all();
    };
  }
  bool wait_for_batches(std::size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    // Counts every batch since the Recorder was made, so one that arrived before the call
    // satisfies it at once. False means the timeout passed.
    return cv_.wait_for(lock, timeout, [&] { return batches_.size() >= n; });
  }
  // True when some delivered path equals `relative`.
  bool wait_for_path(const std::string& relative, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& b : batches_)
        for (const auto& c : b)
          if (c.relative == relative) return true;
      return false;
    });
  }
  std::vector<std::vector<Change>> batches() {
    // Returns a copy, so the test can walk through it without the lock while more deliveries come
    // in.
    std::lock_guard lock(mu_);
    return batches_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<Change>> batches_;
  std::vector<std::string> errors_;
};

Options fast() {
  Options o;
  o.debounce = 150ms;
  // Far above the debounce, so a short burst goes out because it went quiet and not because this
  // cap ran out.
  o.max_latency = 5s;
  return o;
}

void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

}  // namespace

TEST(DebouncedWatcher, ABurstOfWritesIsOneBatch) {
  TempDir t;
  Recorder rec;
  Options o = fast();
  o.debounce = 300ms;  // a loaded machine may pause between two writes
  auto w = DebouncedWatcher::create(o, rec.handler()).value();
  ASSERT_TRUE(w->watch_recursive(t.path().string()).ok());
  // Names run from f0 to f9, each written four times, so 40 writes must merge into 10 entries.
  for (int i = 0; i < 40; ++i) touch(t / ("f" + std::to_string(i % 10)), std::to_string(i));
  ASSERT_TRUE(rec.wait_for_batches(1));
  // Longer than the 300ms debounce, so a stray second batch would have come due by now.
  std::this_thread::sleep_for(400ms);  // nothing more may follow the settled burst
  auto batches = rec.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].size(), 10u);  // one entry per path
  EXPECT_EQ(batches[0][0].root, t.path().string());
}

TEST(DebouncedWatcher, SeesFilesInFoldersCreatedAfterItStarted) {
  TempDir t;
  Recorder rec;
  auto w = DebouncedWatcher::create(fast(), rec.handler()).value();
  ASSERT_TRUE(w->watch_recursive(t.path().string()).ok());
  // Created together with its file: the file may exist before the folder's watch.
  fs::create_directories(t / "new" / "deep");
  touch(t / "new" / "deep" / "early.txt");
  ASSERT_TRUE(rec.wait_for_path("new/deep/early.txt"));
  touch(t / "new" / "deep" / "later.txt");
  EXPECT_TRUE(rec.wait_for_path("new/deep/later.txt"));
  // A folder moved in from outside is watched too.
  TempDir outside;
  fs::create_directory(outside / "moved");
  fs::rename(outside / "moved", t / "moved");
  ASSERT_TRUE(rec.wait_for_path("moved"));
  // Written only after the folder itself was reported, so this is a later change inside it and not
  // content that came along with the move.
  touch(t / "moved" / "inside.txt");
  EXPECT_TRUE(rec.wait_for_path("moved/inside.txt"));
}

TEST(DebouncedWatcher, SymlinkLoopsEndAndLinkedFoldersAreWatched) {
  TempDir t;
  TempDir other;
  fs::create_directories(t / "a" / "b");
  // Following links blindly would descend through a/b/up/a/b/up without end.
  fs::create_directory_symlink(t.path(), t / "a" / "b" / "up");  // loop back to the root
  fs::create_directory_symlink(other.path(), t / "linked");
  Recorder rec;
  auto w = DebouncedWatcher::create(fast(), rec.handler()).value();
  ASSERT_TRUE(w->watch_recursive(t.path().string()).ok());
  touch(t / "a" / "b" / "f.txt");
  EXPECT_TRUE(rec.wait_for_path("a/b/f.txt"));
  touch(other / "g.txt");
  // The write went through the folder's real path, yet the report must name it by the link below
  // the watched root.
  EXPECT_TRUE(rec.wait_for_path("linked/g.txt"));
  EXPECT_TRUE(rec.errors().empty());
}

TEST(DebouncedWatcher, SkippedFoldersAreNotWatchedInside) {
  TempDir t;
  fs::create_directories(t / "node_modules" / "pkg");
  Options o = fast();
  o.skip_inside = [](std::string_view name) { return name == "node_modules"; };
  Recorder rec;
  auto w = DebouncedWatcher::create(o, rec.handler()).value();
  ASSERT_TRUE(w->watch_recursive(t.path().string()).ok());
  touch(t / "node_modules" / "pkg" / "index.js");
  // An absent event cannot be waited for, so a file outside the skipped folder, written last,
  // marks when to look.
  touch(t / "marker");
  ASSERT_TRUE(rec.wait_for_path("marker"));
  // The trailing slash lets a report of the node_modules folder itself pass; only paths inside it
  // are refused.
  for (const auto& b : rec.batches())
    for (const auto& c : b) EXPECT_EQ(c.relative.find("node_modules/"), std::string::npos) << c.relative;
}

TEST(DebouncedWatcher, AMissingRootFailsAndAStoppedWatcherIsSilent) {
  TempDir t;
  Recorder rec;
  auto w = DebouncedWatcher::create(fast(), rec.handler()).value();
  auto missing = w->watch_recursive((t / "missing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

  ASSERT_TRUE(w->watch_recursive(t.path().string()).ok());
  touch(t / "pending");
  w.reset();  // stops before the batch is due
  // Twice the 150ms debounce, so the pending batch would have arrived if the watcher were still
  // running.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(rec.batches().empty());
}
