#pragma once

// Interactive shells on connected hosts, streamed to the page like local terminals.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/locked.hpp"
#include "core/error.hpp"
#include "core/event_sink.hpp"
#include "core/output_window.hpp"
#include "ssh/bounded_queue.hpp"
#include "ssh/manager.hpp"

namespace talvu::ssh {

// What the commands share with one shell's I/O on the connection's thread: the
// sending sides of its two queues, its output window and its cancellation.
class ShellLink {
 public:
  static constexpr std::size_t kWriteQueue = 256;
  static constexpr std::size_t kResizeQueue = 16;

  explicit ShellLink(std::function<void()> wake)
      : writes(kWriteQueue, wake), resizes(kResizeQueue, wake), wake_(std::move(wake)) {}

  BoundedQueue<std::string> writes;
  BoundedQueue<std::pair<std::uint32_t, std::uint32_t>> resizes;

  // How far the page is behind on this shell's output.
  OutputWindow output;

  // The page has taken in `units` more of the output.
  void acknowledge(std::size_t units) {
    output.acknowledge(units);
    wake_();
  }

  void cancel() {
    cancelled_.store(true);
    wake_();
  }
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::function<void()> wake_;
  std::atomic<bool> cancelled_{false};
};

struct SshTerminalSession {
  std::shared_ptr<ShellLink> link;
};

// The remote shells and their counter. The lock is only ever held briefly: no
// network work and no wait for queue room happens under it.
struct SshTerminals {
  std::unordered_map<std::string, SshTerminalSession> sessions;
  std::uint32_t next_id = 0;
};
using SshTerminalState = Locked<SshTerminals>;

std::shared_ptr<SshTerminalState> new_ssh_terminal_state();

TalvuResult<std::string> ssh_spawn_terminal(SshManager& manager, SshTerminalState& terminals,
                                            std::shared_ptr<EventSink> sink, const std::string& connection_id,
                                            std::uint32_t cols, std::uint32_t rows);
TalvuResult<Unit> ssh_write(SshTerminalState& terminals, const std::string& id, std::string data);
void ssh_resize(SshTerminalState& terminals, const std::string& id, std::uint32_t cols, std::uint32_t rows);
void ssh_acknowledge_output(SshTerminalState& terminals, const std::string& id, std::size_t units);
void ssh_close_terminal(SshTerminalState& terminals, const std::string& id);

}  // namespace talvu::ssh
