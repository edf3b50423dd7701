#pragma once

// One-off AI tool runs: a tool answers one prompt in a pseudo-terminal of its own,
// and its answer streams to the page as "chat-chunk" events (escape sequences
// removed) ending with "chat-done". At most one run exists at a time.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/event_sink.hpp"
#include "core/locked.hpp"
#include "core/result.hpp"
#include "platform/pty/process.hpp"
#include "platform/pty/pty.hpp"

namespace talvu::chat {

// The current run. Stopping it hangs the tool up and, should it ignore that, ends
// it with SIGTERM and then SIGKILL, each after a short grace period.
struct ChatProcess {
  pty::Master master;
  std::shared_ptr<pty::ChildProcess> child;
  std::shared_ptr<sys::StopSignal> stop;
  std::thread reader_thread;
};

class ChatStateInner {
 public:
  Locked<std::unique_ptr<ChatProcess>> process;
  // How long each step of ending a run may take; the whole stop is bounded by about
  // three times this.
  std::chrono::milliseconds stop_grace{1000};
};

// Starts a run of `provider` on `prompt` in `cwd` (else the home directory), after
// stopping the previous run.
Result<Unit> chat_send(ChatStateInner& state, std::shared_ptr<EventSink> sink, const std::string& provider,
                       const std::string& prompt, const std::optional<std::string>& cwd);
// Ends the current run, if any; returns within a bounded time.
void chat_stop(ChatStateInner& state);
void stop_process(ChatStateInner& state);

}  // namespace talvu::chat
