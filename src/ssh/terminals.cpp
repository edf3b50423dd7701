#include "ssh/terminals.hpp"

#include <algorithm>
#include <optional>

#include "platform/log/log.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "platform/text/text.hpp"

namespace talvu::ssh {

namespace {

constexpr std::string_view kTarget = "talvu::ssh";
constexpr std::size_t kReadSize = 4096;
// The most one "pty-output" event carries.
constexpr std::size_t kEventSize = 64 * 1024;
constexpr const char* kTerm = "xterm-256color";

// One remote shell's I/O on the connection's thread: output to "pty-output",
// keystrokes and size changes from the queues, "pty-exit" at the end.
class ShellPump final : public Pump {
 public:
  // The terminal's request (of `size`) has been sent; `pty_answered` tells whether
  // its answer has come too.
  ShellPump(Channel channel, std::pair<int, int> size, bool pty_answered, std::shared_ptr<ShellLink> link,
            std::string id, std::shared_ptr<EventSink> sink)
      : channel_(std::move(channel)),
        size_(size),
        link_(std::move(link)),
        id_(std::move(id)),
        sink_(std::move(sink)),
        phase_(pty_answered ? Phase::AskShell : Phase::PtyAnswer) {}

  Step service(SessionContext& ctx) override {
    if (link_->cancelled()) return finish();
    if (phase_ != Phase::Running) {
      // A channel holds one request at a time; a refusal of either request is no
      // failure (the shell then runs without a terminal, or the server closes).
      if (phase_ == Phase::PtyAnswer) {
        // Called again, libssh only picks up the answer of the request it sent.
        if (!step_request(ctx, [&] {
              return ssh_channel_request_pty_size(channel_.get(), kTerm, size_.first, size_.second);
            }))
          return read_early(ctx);
        phase_ = Phase::AskShell;
      }
      auto shell = step_request(ctx, [&] { return ssh_channel_request_shell(channel_.get()); });
      if (!shell) {
        phase_ = Phase::ShellAnswer;
        return read_early(ctx);
      }
      if (!shell->ok() && !request_was_refused(ctx, channel_)) {
        log::error(kTarget, "Request shell: " + shell->error());
        return finish();
      }
      phase_ = Phase::Running;
    }
    bool moved = false;
    // Sizes before keystrokes: a resize and the keys typed after it can both be
    // queued by the time of this pass, and a program started by those keys must
    // find the new size ("stty size" after a resize printed the old one).
    while (auto size = link_->resizes.try_receive()) {
      without_waiting(ctx.raw(), [&] {
        return ssh_channel_change_pty_size(channel_.get(), static_cast<int>(size->first),
                                           static_cast<int>(size->second));
      });
      moved = true;
    }
    if (!write_pending(moved)) return finish();
    // While the page is a window behind, output stays in the channel; once the
    // channel's own window is used up the server stops sending.
    if (link_->output.has_room()) {
      if (!read_output(moved)) return finish();
      if (ssh_channel_is_closed(channel_.get())) return finish();
    }
    return moved ? Step::Moved : Step::Idle;
  }

  void connection_lost(SessionContext&) override { finish(); }

  std::optional<Clock::time_point> wake_at() const override { return link_->output.retry_at(); }

 private:
  enum class Phase { PtyAnswer, AskShell, ShellAnswer, Running };

  // While the requests are answered: output that comes already is passed on, nothing
  // else moves yet.
  Step read_early(SessionContext&) {
    bool moved = false;
    if (link_->output.has_room()) {
      if (!read_output(moved)) return finish();
      if (ssh_channel_is_closed(channel_.get())) return finish();
    }
    return moved ? Step::Moved : Step::Idle;
  }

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
      auto n = without_waiting(ssh_channel_get_session(channel_.get()), [&] {
        return ssh_channel_write(channel_.get(), pending_->data() + offset_,
                                 static_cast<std::uint32_t>(std::min(left, room)));
      });
      if (n < 0) return false;
      offset_ += static_cast<std::size_t>(n);
      moved = moved || n > 0;
      if (n == 0) return true;
    }
  }

  // Whatever the channel holds goes out as one event (up to a limit), so a flood
  // costs the page few events while a lone echo is sent at once. False when the
  // channel failed; what was read before is sent still.
  bool read_output(bool& moved) {
    std::size_t size = 0;
    bool ok = true;
    for (int is_stderr : {1, 0}) {
      while (size < sizeof buf_) {
        std::size_t room = std::min(kReadSize, sizeof buf_ - size);
        int n = ssh_channel_read_nonblocking(channel_.get(), buf_ + size, static_cast<std::uint32_t>(room), is_stderr);
        if (n > 0) {
          size += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && !(n == SSH_EOF && is_stderr)) ok = false;
        break;
      }
      if (!ok) break;
    }
    if (size > 0) {
      moved = true;
      decoder_.decode(std::string_view(buf_, size), text_);
      if (!text_.empty()) {
        link_->output.sent(text::utf16_length(text_));
        emit_object(*sink_, "pty-output", {{"data", text_}, {"id", id_}});
      }
    }
    return ok;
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
  std::pair<int, int> size_;
  std::shared_ptr<ShellLink> link_;
  std::string id_;
  std::shared_ptr<EventSink> sink_;
  std::optional<std::string> pending_;
  std::size_t offset_ = 0;
  pty::Utf8Decoder decoder_;
  std::string text_;
  char buf_[kEventSize];
  Phase phase_;
  bool done_ = false;
};

}  // namespace

std::shared_ptr<SshTerminalState> new_ssh_terminal_state() { return std::make_shared<SshTerminalState>(); }

TalvuResult<std::string> ssh_spawn_terminal(SshManager& manager, SshTerminalState& terminals,
                                            std::shared_ptr<EventSink> sink, const std::string& connection_id,
                                            std::uint32_t cols, std::uint32_t rows) {
  auto session = TRY(lookup_session(manager, connection_id));
  // The command waits for the channel to be opened and for the terminal's request to
  // be sent, not for the server's answers; the shell's pump follows those up.
  // The channel is only ever touched, and freed, on the connection's thread.
  struct Opening {
    Channel channel;
  };
  auto opening = std::make_shared<Opening>();
  using Opened = TalvuResult<bool>;
  auto opened = session->wait_for<Opened>(
      [opening, cols, rows](SessionContext& ctx) -> std::optional<Opened> {
        auto open = step_open_session(ctx, opening->channel);
        if (!open) return std::nullopt;
        if (!open->ok()) {
          opening->channel.reset();
          return Opened(Err{TalvuError::ssh("Open session channel: " + open->error())});
        }
        auto pty = step_request(ctx, [&] {
          return ssh_channel_request_pty_size(opening->channel.get(), kTerm, static_cast<int>(cols),
                                              static_cast<int>(rows));
        });
        if (pty && !pty->ok() && !request_was_refused(ctx, opening->channel)) {
          opening->channel.reset();
          return Opened(Err{TalvuError::ssh("Request PTY: " + pty->error())});
        }
        return Opened(pty.has_value());
      },
      [opening] {
        opening->channel.reset();
        return Opened(Err{TalvuError::ssh("Open session channel: the connection was lost")});
      });
  if (!opened.ok()) return Err{std::move(opened).error()};
  bool pty_answered = *opened;
  auto id = TRY(session->call([&](SessionContext& ctx) -> TalvuResult<std::string> {
    std::string id;
    {
      auto held = TRY(terminals.lock());
      id = "ssh-term-" + std::to_string(held->next_id++);
    }
    auto link = std::make_shared<ShellLink>(ctx.waker());
    {
      auto held = TRY(terminals.lock());
      held->sessions.insert_or_assign(id, SshTerminalSession{link});
    }
    auto size = std::make_pair(static_cast<int>(cols), static_cast<int>(rows));
    ctx.add_pump(
        std::make_unique<ShellPump>(std::move(opening->channel), size, pty_answered, link, id, std::move(sink)));
    return id;
  }));
  log::info(kTarget, "SSH terminal spawned: " + id + " on connection " + connection_id);
  return id;
}

namespace {

// A shell's link, looked up under the lock; what is done with it (waiting for queue
// room above all) happens outside, so one stalled shell cannot hold up the others.
std::shared_ptr<ShellLink> find_link(SshTerminalState& terminals, const std::string& id) {
  auto held = terminals.lock();
  if (!held) return nullptr;
  auto it = (*held)->sessions.find(id);
  return it == (*held)->sessions.end() ? nullptr : it->second.link;
}

}  // namespace

TalvuResult<Unit> ssh_write(SshTerminalState& terminals, const std::string& id, std::string data) {
  std::shared_ptr<ShellLink> link = find_link(terminals, id);
  if (!link) return Unit{};
  if (!link->writes.send(std::move(data))) return Err{TalvuError::ssh("Terminal write channel closed")};
  return Unit{};
}

void ssh_resize(SshTerminalState& terminals, const std::string& id, std::uint32_t cols, std::uint32_t rows) {
  std::shared_ptr<ShellLink> link = find_link(terminals, id);
  if (!link) return;
  link->resizes.send({cols, rows});
}

void ssh_acknowledge_output(SshTerminalState& terminals, const std::string& id, std::size_t units) {
  std::shared_ptr<ShellLink> link = find_link(terminals, id);
  if (!link) return;
  link->acknowledge(units);
}

void ssh_close_terminal(SshTerminalState& terminals, const std::string& id) {
  if (auto held = terminals.lock()) {
    auto node = (*held)->sessions.extract(id);
    if (!node.empty()) node.mapped().link->cancel();
  }
  log::info(kTarget, "SSH terminal closed: " + id);
}

}  // namespace talvu::ssh
