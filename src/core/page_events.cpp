/*
 * Queues each event for every page and hands a page its backlog in batches. push() tells its
 * caller when to schedule a delivery; that delivery calls delivering(), then take(), and
 * delivered() follows once the page has run the batch. One mutex guards all of it, and producers
 * sleep in wait_for_room() until a batch is taken or a page goes.
 */
#include "core/page_events.hpp"

namespace talvu {

void PageEventQueue::add_page(int page) {
  std::lock_guard lock(mu_);
  pages_[page];
}

void PageEventQueue::remove_page(int page) {
  {
    std::lock_guard lock(mu_);
    pages_.erase(page);
  }
  // The removed page may have been the one holding the producers back, so they check again.
  room_.notify_all();
}

bool PageEventQueue::push(std::string text) {
  auto item = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lock(mu_);
  for (auto& [key, page] : pages_) {
    if (page.bytes + item->size() > limits_.max) {
      ++dropped_;
      continue;
    }
    page.bytes += item->size();
    page.items.push_back(item);
  }
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

void PageEventQueue::delivering() {
  std::lock_guard lock(mu_);
  // Has to come before the take() calls: an event pushed after them then finds the flag down and
  // asks for a new delivery.
  scheduled_ = false;
}

std::optional<std::string> PageEventQueue::take(int key) {
  std::optional<std::string> batch;
  {
    std::lock_guard lock(mu_);
    auto it = pages_.find(key);
    if (it == pages_.end()) return std::nullopt;
    Page& page = it->second;
    if (page.in_flight || page.items.empty()) return std::nullopt;
    // Two for the brackets, then one more per event for a comma. With a batch limit of 10, events
    // of 4 and 4 bytes count 7, then 12, so the second waits.
    std::size_t size = 2;
    std::size_t count = 0;
    for (const Item& item : page.items) {
      if (count > 0 && size + item->size() + 1 > limits_.batch) break;
      size += item->size() + 1;
      ++count;
    }
    batch.emplace();
    batch->reserve(size);
    *batch += '[';
    for (std::size_t i = 0; i < count; ++i) {
      if (i) *batch += ',';
      *batch += *page.items.front();
      page.bytes -= page.items.front()->size();
      page.items.pop_front();
    }
    *batch += ']';
    page.in_flight = true;
  }
  room_.notify_all();
  return batch;
}

void PageEventQueue::delivered(int key) {
  std::lock_guard lock(mu_);
  if (auto it = pages_.find(key); it != pages_.end()) it->second.in_flight = false;
}

// The caller must already hold mu_.
bool PageEventQueue::has_room() const {
  for (const auto& [key, page] : pages_)
    if (page.bytes >= limits_.room) return false;
  return true;
}

void PageEventQueue::wait_for_room() {
  std::unique_lock lock(mu_);
  room_.wait(lock, [this] { return has_room(); });
}

std::size_t PageEventQueue::backlog(int key) const {
  std::lock_guard lock(mu_);
  auto it = pages_.find(key);
  return it == pages_.end() ? 0 : it->second.bytes;
}

std::size_t PageEventQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace talvu
