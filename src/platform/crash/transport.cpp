/*
 * Uploads envelopes on one background thread. Callers append to a bounded queue under a mutex and
 * wake the worker, which takes one envelope at a time, posts it with the lock released and then
 * wakes those waiting in flush. The stop flag, set by the destructor, ends both the worker's wait
 * and, through libcurl's progress callback, a running transfer.
 */
#include "platform/crash/transport.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace talvu::crash {

namespace {

std::once_flag g_curl_once;

// Claims the whole response as consumed. Without a callback libcurl would print the body to
// standard output, and a smaller count would fail the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Transport::Transport(Settings settings) : settings_(std::move(settings)) {
  std::call_once(g_curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // Started only here, when the other members are ready, because run uses them at once.
  worker_ = std::thread([this] { run(); });
}

Transport::~Transport() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  drained_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Transport::send(std::string envelope, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return false;
    // A full queue costs one envelope either way, so the count rises once: the new one is refused,
    // or the oldest makes room for an urgent one. With a capacity of zero there is nothing to
    // evict, and an urgent one is refused too.
    if (queue_.size() >= settings_.capacity) {
      ++dropped_;
      if (!urgent || queue_.empty()) return false;
      queue_.pop_front();
    }
    queue_.push_back(std::move(envelope));
  }
  wake_.notify_one();
  return true;
}

bool Transport::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True means the attempts are over or the client is stopping, not that the uploads succeeded.
  return drained_.wait_for(lock, timeout, [this] { return stop_ || (queue_.empty() && !in_flight_); });
}

std::size_t Transport::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool Transport::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void Transport::run() {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  {
    curl_slist* list = nullptr;
    const std::string lines[] = {"Content-Type: application/x-sentry-envelope", "X-Sentry-Auth: " + settings_.auth_header,
                                 // No 100-continue round trip before each upload.
                                 "Expect:"};
    for (const std::string& h : lines) {
      // On failure the append returns null and leaves the old list intact, so list is replaced
      // only after the check.
      curl_slist* next = curl_slist_append(list, h.c_str());
      if (!next) break;
      list = next;
    }
    headers.reset(list);
  }

  for (;;) {
    std::string body;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      body = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, or flush could see an empty queue and miss the
      // envelope being sent.
      in_flight_ = true;
    }

    // The lock must stay released here, since the progress callback takes it in stopping. Without
    // a handle the envelope is discarded, and flush still completes.
    if (curl) {
      CURL* c = curl.get();
      curl_easy_reset(c);
      curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl keeps this pointer without copying, so body has to outlive the transfer.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
      // Signals are no way to time out on a thread that is not the main one.
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.upload_timeout.count()));
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard_body);
      // Checked by libcurl during the transfer: ending the client cuts a slow upload off.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<const Transport*>(self)->stopping() ? 1 : 0;
      });
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
      // A failed upload is not retried: the event is lost, as it would be at exit.
      curl_easy_perform(c);
    }

    {
      std::lock_guard lock(mutex_);
      in_flight_ = false;
    }
    drained_.notify_all();
  }
}

}  // namespace talvu::crash
