/*
 * Merges repeated changes into batches: add stamps the first and latest arrival, deadline derives
 * the due time from both, and take_if_due hands the batch over and clears the merge keys with it.
 */
#include "platform/watch/batcher.hpp"

#include <algorithm>

namespace talvu::watch {

std::string Change::full() const {
  if (relative.empty()) return root;
  std::string out = root;
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return out;
}

void Batcher::add(Change change, Clock::time_point now) {
  if (pending_.empty()) first_ = now;
  last_ = now;
  std::string key = change.root;
  key += '\0';
  key += change.relative;
  if (seen_.insert(std::move(key)).second) {
    pending_.push_back(std::move(change));
  } else if (change.rescan) {
    // A repeated path may still carry the stronger "rescan" meaning.
    for (auto& c : pending_)
      if (c.root == change.root && c.relative == change.relative) c.rescan = true;
  }
}

std::optional<Clock::time_point> Batcher::deadline() const {
  if (pending_.empty()) return std::nullopt;
  // With 500 ms and 2000 ms, changes at 0 and 1800 give min(2300, 2000), so the batch is due at
  // 2000.
  return std::min(last_ + debounce_, first_ + max_latency_);
}

std::vector<Change> Batcher::take_if_due(Clock::time_point now) {
  auto due = deadline();
  if (!due || now < *due) return {};
  std::vector<Change> out;
  out.swap(pending_);
  seen_.clear();
  return out;
}

}  // namespace talvu::watch
