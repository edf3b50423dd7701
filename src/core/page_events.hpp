#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvu {

// Events on their way to the pages, one queue per page. A page is handed one batch
// at a time and gets the next only once it has run the last one, so a page that
// falls behind leaves its backlog here, where it is bounded, rather than in its web
// process. Producers that can wait (readers with a thread of their own) wait while
// any page is far behind; others never wait, and what they add to a page that is
// hopelessly behind is dropped rather than kept without bound.
class PageEventQueue {
 public:
  struct Limits {
    std::size_t batch = 256 << 10;  // the most one delivery carries (at least one event)
    std::size_t room = 2 << 20;   // a page this far behind holds producers that wait
    std::size_t max = 64 << 20;   // beyond this a page's events are dropped
  };

  PageEventQueue() : PageEventQueue(Limits{}) {}
  explicit PageEventQueue(Limits limits) : limits_(limits) {}

  // A page that takes events from now on; its key is chosen by the caller.
  void add_page(int page);
  // The page is gone: its backlog is dropped and nobody waits for it any more.
  void remove_page(int page);

  // Any thread: queues one event (a JSON array [name, payload]) for every page.
  // True when no delivery is scheduled yet: the caller then schedules one.
  bool push(std::string item);
  // Main thread, when the scheduled delivery runs: clears the schedule.
  void delivering();
  // The next batch for `page` as the JSON array of its events, unless the page is
  // still running its last one or has nothing queued.
  std::optional<std::string> take(int page);
  // The page has run its last batch: it may be handed the next.
  void delivered(int page);

  // For a producer that can wait: returns once every page is less than `room`
  // behind. Never call it on the thread that delivers.
  void wait_for_room();

  std::size_t backlog(int page) const;
  // Events dropped for pages too far behind, since the start.
  std::size_t dropped() const;

 private:
  using Item = std::shared_ptr<const std::string>;
  struct Page {
    std::deque<Item> items;
    std::size_t bytes = 0;
    bool in_flight = false;
  };
  bool has_room() const;

  const Limits limits_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::map<int, Page> pages_;
  bool scheduled_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace talvu
