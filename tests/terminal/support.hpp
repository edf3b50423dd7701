/*
 * Helpers for tests that drive terminals and look at what the application was told. RecordingApp
 * hands out one sink both behind emit() and as the event sink, so events from either route land in
 * the same recording. The free functions search a snapshot of that recording, wait on the sink
 * until such a search succeeds, poll for a process to vanish, or read back arguments dumped to a
 * file.
 */
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "recording_sink.hpp"

namespace talvu::testing {

inline const std::string kStubDir = TALVU_STUB_DIR;

// The application as commands see it, recording every event.
class RecordingApp final : public AppHandle {
 public:
  void emit(std::string_view event, Json payload) override { sink->emit(event, std::move(payload)); }
  std::shared_ptr<EventSink> event_sink() override { return sink; }
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Everything one terminal printed so far.
inline std::string output_of(const std::vector<RecordedEvent>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events)
    if (e.name == "pty-output" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
  return out;
}

inline bool wait_for_output(const RecordingSink& sink, const std::string& id, const std::string& needle,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // The output is joined afresh on each check, so a needle split across two events is still found.
  return sink.wait_for([&](const auto& evs) { return output_of(evs, id).find(needle) != std::string::npos; },
                       timeout);
}

inline bool has_event(const std::vector<RecordedEvent>& events, const std::string& name, const std::string& id) {
  for (const auto& e : events)
    if (e.name == name && e.payload.contains("id") && e.payload["id"] == id) return true;
  return false;
}

// True once `pid` no longer exists, not even as a zombie (kill() still reaches a
// zombie, so ESRCH means it was reaped).
inline bool wait_until_gone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Signal 0 only probes. Any other error, such as EPERM, does not prove the process gone, so
    // polling goes on.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Arguments a stub recorded, NUL-separated.
inline std::vector<std::string> read_args(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> out;
  std::size_t start = 0;
  // Each NUL ends an argument: "a\0\0b\0" gives "a", "" and "b". Bytes after the last NUL are
  // dropped, and an unreadable file gives an empty list.
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      out.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace talvu::testing
