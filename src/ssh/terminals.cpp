#include "ssh/terminals.hpp"

#include <optional>

#include "platform/log/log.hpp"
#include "platform/pty/utf8_decoder.hpp"

namespace talvu::ssh {

namespace {

constexpr std::string_view kTarget = "talvu::ssh";

// One remote shell's I/O on the connection's thread: output to "pty-output",
// keystrokes and size changes from the queues, "pty-exit" at the end.
class ShellPump final : public Pump {
 public:
  ShellPump(Channel channel, std::shared_ptr<ShellLink> link, std::string id, std::shared_ptr<EventSink> sink)
      : channel_(std::move(channel)), link_(std::move(link)), id_(std::move(id)), sink_(std::move(sink)) {}

  Step service(SessionContext&) override {
    if (link_->cancelled()) return finish();
    bool moved = false;
    if (!write_pending(moved)) return finish();
    while (auto size = link_->resizes.try_receive()) {
      ssh_channel_change_pty_size(channel_.get(), static_cast<int>(size->first), static_cast<int>(size->second));
      moved = true;
    }
    for (int is_stderr : {1, 0}) {
      for (;;) {
        int n = ssh_channel_read_nonblocking(channel_.get(), buf_, sizeof buf_, is_stderr);
        if (n > 0) {
          emit_output(std::string_view(buf_, static_cast<std::size_t>(n)));
          moved = true;
          continue;
        }
        if (n < 0 && !(n == SSH_EOF && is_stderr)) return finish();
        break;
      }
    }
    if (ssh_channel_is_closed(channel_.get())) return finish();
    return moved ? Step::Moved : Step::Idle;
  }

  void connection_lost(SessionContext&) override { finish(); }

 private:
  // Hands queued keystrokes to the channel as far as its window allows, so the
  // thread never waits on one shell. False when a write fails.
  bool write_pending(bool& moved) {
    for (;;) {
      if (!pending_) {
        pending_ = link_->writes.try_receive();
        offset_ = 0;
        if (!pending_) return true;
      }
      std::size_t left = pending_->size() - offset_;
      if (left == 0) {
        pending_.reset();
        continue;
      }
      std::size_t room = ssh_channel_window_size(channel_.get());
      if (room == 0) return true;
      auto n = ssh_channel_write(channel_.get(), pending_->data() + offset_,
                                 static_cast<std::uint32_t>(std::min(left, room)));
      if (n < 0) return false;
      offset_ += static_cast<std::size_t>(n);
      moved = moved || n > 0;
      if (n == 0) return true;
    }
  }

  void emit_output(std::string_view bytes) {
    decoder_.decode(bytes, text_);
    if (!text_.empty()) emit_object(*sink_, "pty-output", {{"data", text_}, {"id", id_}});
  }

  Step finish() {
    if (done_) return Step::Done;
    done_ = true;
    link_->writes.close_receiver();
    link_->resizes.close_receiver();
    std::string tail = decoder_.finish();
    if (!tail.empty()) emit_object(*sink_, "pty-output", {{"data", tail}, {"id", id_}});
    emit_object(*sink_, "pty-exit", {{"id", id_}});
    log::info(kTarget, "SSH terminal exited: " + id_);
    channel_.reset();
    return Step::Done;
  }

  Channel channel_;
  std::shared_ptr<ShellLink> link_;
  std::string id_;
  std::shared_ptr<EventSink> sink_;
  std::optional<std::string> pending_;
  std::size_t offset_ = 0;
  pty::Utf8Decoder decoder_;
  std::string text_;
  char buf_[4096];
  bool done_ = false;
};

}  // namespace

std::shared_ptr<SshTerminalState> new_ssh_terminal_state() { return std::make_shared<SshTerminalState>(); }

TalvuResult<std::string> ssh_spawn_terminal(SshManager& manager, SshTerminalState& terminals,
                                            std::shared_ptr<EventSink> sink, const std::string& connection_id,
                                            std::uint32_t cols, std::uint32_t rows) {
  auto session = TRY(lookup_session(manager, connection_id));
  auto id = TRY(session->call([&](SessionContext& ctx) -> TalvuResult<std::string> {
    auto channel = open_session_channel(ctx);
    if (!channel.ok()) return Err{TalvuError::ssh("Open session channel: " + channel.error())};
    // A server that refuses the terminal or the shell says so on the channel; the
    // shell then runs without one, or the server closes the channel and the shell
    // ends with "pty-exit". Only a request that cannot be sent fails here.
    if (ssh_channel_request_pty_size(channel->get(), "xterm-256color", static_cast<int>(cols),
                                     static_cast<int>(rows)) != SSH_OK &&
        !request_was_refused(ctx, *channel))
      return Err{TalvuError::ssh("Request PTY: " + last_error(ctx.raw()))};
    if (ssh_channel_request_shell(channel->get()) != SSH_OK && !request_was_refused(ctx, *channel))
      return Err{TalvuError::ssh("Request shell: " + last_error(ctx.raw()))};
    std::string id;
    {
      std::lock_guard lock(terminals.mu);
      id = "ssh-term-" + std::to_string(terminals.next_id++);
    }
    auto link = std::make_shared<ShellLink>(ctx.waker());
    {
      std::lock_guard lock(terminals.mu);
      terminals.sessions.insert_or_assign(id, SshTerminalSession{link});
    }
    ctx.add_pump(std::make_unique<ShellPump>(std::move(channel).value(), link, id, std::move(sink)));
    return id;
  }));
  log::info(kTarget, "SSH terminal spawned: " + id + " on connection " + connection_id);
  return id;
}

TalvuResult<Unit> ssh_write(SshTerminalState& terminals, const std::string& id, std::string data) {
  std::shared_ptr<ShellLink> link;
  {
    std::lock_guard lock(terminals.mu);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return Unit{};
    link = it->second.link;
  }
  // Waiting for room happens outside the lock, so one stalled shell cannot hold up
  // the commands of every other one.
  if (!link->writes.send(std::move(data))) return Err{TalvuError::ssh("Terminal write channel closed")};
  return Unit{};
}

void ssh_resize(SshTerminalState& terminals, const std::string& id, std::uint32_t cols, std::uint32_t rows) {
  std::shared_ptr<ShellLink> link;
  {
    std::lock_guard lock(terminals.mu);
    auto it = terminals.sessions.find(id);
    if (it == terminals.sessions.end()) return;
    link = it->second.link;
  }
  link->resizes.send({cols, rows});
}

void ssh_close_terminal(SshTerminalState& terminals, const std::string& id) {
  std::lock_guard lock(terminals.mu);
  auto node = terminals.sessions.extract(id);
  if (!node.empty()) node.mapped().link->cancel();
  log::info(kTarget, "SSH terminal closed: " + id);
}

}  // namespace talvu::ssh
