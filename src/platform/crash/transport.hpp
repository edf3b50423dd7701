#pragma once

// The upload worker: one background thread that posts envelopes with libcurl, fed
// through a bounded queue. Callers never wait on the network: when the queue is full
// the new envelope is dropped.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace talvu::crash {

class Transport {
 public:
  struct Settings {
    std::string url;
    std::string auth_header;  // value of X-Sentry-Auth
    std::string user_agent;
    std::size_t capacity = 64;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds upload_timeout{15000};
  };

  explicit Transport(Settings settings);
  // Stops at once: queued envelopes are dropped and an upload in progress is cut off,
  // so ending the client never waits for a slow or silent endpoint.
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Queues an envelope. Returns false when it was dropped because the queue is full.
  // `urgent` envelopes (a fatal error) take the place of the oldest queued one instead.
  bool send(std::string envelope, bool urgent = false);
  // Waits until every queued envelope has been attempted. False on timeout.
  bool flush(std::chrono::milliseconds timeout);
  std::size_t dropped() const;

 private:
  void run();
  bool stopping() const;

  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // worker: work or stop
  std::condition_variable drained_;  // flush: queue empty and nothing in flight
  std::deque<std::string> queue_;
  bool in_flight_ = false;
  bool stop_ = false;
  std::size_t dropped_ = 0;
  std::thread worker_;
};

}  // namespace talvu::crash
