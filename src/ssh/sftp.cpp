#include "ssh/sftp.hpp"

#include <sys/stat.h>

#include <utility>

#include "ssh/manager.hpp"
#include "ssh/session.hpp"

namespace talvu::ssh {

namespace {

// Directory entries read per visit to the connection's thread.
constexpr int kEntriesPerVisit = 256;

SftpAttributes from_libssh(sftp_attributes a) {
  SftpAttributes out;
  if (!a) return out;
  if (a->flags & SSH_FILEXFER_ATTR_SIZE) out.size = a->size;
  if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) out.permissions = a->permissions;
  if (a->flags & SSH_FILEXFER_ATTR_UIDGID) {
    out.uid = a->uid;
    out.gid = a->gid;
  }
  return out;
}

}  // namespace

// The libssh SFTP session and the connection it runs on. Files keep it alive, so it
// is freed only after their handles are closed; the free itself is posted to the
// connection's thread, ahead of the release of the session handle.
class SftpCore {
 public:
  SftpCore(std::shared_ptr<SshSession> session, sftp_session sftp) : session_(std::move(session)), sftp_(sftp) {}
  ~SftpCore() {
    session_->post([sftp = sftp_](SessionContext&) { sftp_free(sftp); });
  }
  SftpCore(const SftpCore&) = delete;
  SftpCore& operator=(const SftpCore&) = delete;

  // Runs `fn(sftp_session)` on the connection's thread and waits for it.
  template <class F>
  auto run(F&& fn) {
    return session_->call([&](SessionContext&) {
      // The status code stays from an earlier failure unless cleared; a failure of
      // the transport itself does not set it.
      sftp_->errnum = SSH_FX_OK;
      return fn(sftp_);
    });
  }

  SshSession& session() { return *session_; }

  void post(std::function<void(sftp_session)> fn) {
    session_->post([sftp = sftp_, fn = std::move(fn)](SessionContext&) { fn(sftp); });
  }

  // The last failure: the server's status when it sent one, otherwise what libssh
  // knows about the session.
  static SftpError error(sftp_session sftp) {
    int status = sftp_get_error(sftp);
    return SftpError{status > 0 ? status : 0, status_text(status, sftp)};
  }

  static std::string status_text(int status, sftp_session sftp) {
    switch (status) {
      case SSH_FX_EOF: return "End of file";
      case SSH_FX_NO_SUCH_FILE: return "No such file";
      case SSH_FX_PERMISSION_DENIED: return "Permission denied";
      case SSH_FX_FAILURE: return "Failure";
      case SSH_FX_BAD_MESSAGE: return "Bad message";
      case SSH_FX_NO_CONNECTION: return "No connection";
      case SSH_FX_CONNECTION_LOST: return "Connection lost";
      case SSH_FX_OP_UNSUPPORTED: return "Operation unsupported";
      case SSH_FX_INVALID_HANDLE: return "Invalid handle";
      case SSH_FX_NO_SUCH_PATH: return "No such path";
      case SSH_FX_FILE_ALREADY_EXISTS: return "File already exists";
      case SSH_FX_WRITE_PROTECT: return "Write protected";
      case SSH_FX_NO_MEDIA: return "No media";
      default: return sftp ? last_error(sftp->session) : "Failure";
    }
  }

 private:
  std::shared_ptr<SshSession> session_;
  sftp_session sftp_;
};

std::optional<std::uint32_t> SftpAttributes::file_type() const {
  if (!permissions) return std::nullopt;
  return *permissions & 0170000u;
}
bool SftpError::permission_denied() const { return status == SSH_FX_PERMISSION_DENIED; }

bool SftpAttributes::is_dir() const { return file_type() == 0040000u; }
bool SftpAttributes::is_regular() const { return file_type() == 0100000u; }
bool SftpAttributes::is_link() const { return file_type() == 0120000u; }

// --- Replacing rename ---------------------------------------------------------------

namespace {

// libssh 0.10 sends only the protocol's own rename, which OpenSSH refuses when the
// target exists, and it cannot send extension requests. The replacing rename is the
// "posix-rename@openssh.com" extension, so it goes out on an SFTP channel of its own:
// the version exchange, one request, one status answer.
constexpr std::uint8_t kFxpInit = 1;
constexpr std::uint8_t kFxpVersion = 2;
constexpr std::uint8_t kFxpStatus = 101;
constexpr std::uint8_t kFxpExtended = 200;
constexpr int kRenameTimeoutMs = 30'000;

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// The exchange on its own channel, one step at a time on the connection's thread:
// nothing waits for the server, and a server silent for the time-out ends it.
class PosixRename {
 public:
  PosixRename(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

  std::optional<SftpResult<Unit>> step(SessionContext& ctx) {
    auto failed = [&](SftpError e) -> std::optional<SftpResult<Unit>> {
      channel_.reset();
      return SftpResult<Unit>(Err{std::move(e)});
    };
    switch (phase_) {
      case Phase::Open: {
        auto opened = step_open_session(ctx, channel_);
        if (!opened) return wait(ctx, failed);
        if (!opened->ok()) return failed(SftpError{0, opened->error()});
        phase_ = Phase::Subsystem;
        progress();
        [[fallthrough]];
      }
      case Phase::Subsystem: {
        auto asked = step_request(ctx, [&] { return ssh_channel_request_subsystem(channel_.get(), "sftp"); });
        if (!asked) return wait(ctx, failed);
        if (!asked->ok()) return failed(SftpError{0, asked->error()});
        std::string init;
        put_u32(init, 3);
        queue(kFxpInit, init);
        phase_ = Phase::Version;
        progress();
        [[fallthrough]];
      }
      case Phase::Version: {
        auto packet = exchange(ctx);
        if (!packet) return wait(ctx, failed);
        if (!packet->ok()) return failed(packet->error());
        if ((*packet)->first != kFxpVersion) return failed(SftpError{SSH_FX_BAD_MESSAGE, "Bad message"});
        std::string request;
        put_u32(request, 1);
        put_string(request, "posix-rename@openssh.com");
        put_string(request, from_);
        put_string(request, to_);
        queue(kFxpExtended, request);
        phase_ = Phase::Answer;
        [[fallthrough]];
      }
      case Phase::Answer: {
        auto packet = exchange(ctx);
        if (!packet) return wait(ctx, failed);
        if (!packet->ok()) return failed(packet->error());
        const auto& [type, body] = **packet;
        if (type != kFxpStatus || body.size() < 8 || get_u32(body, 0) != 1)
          return failed(SftpError{SSH_FX_BAD_MESSAGE, "Bad message"});
        auto code = static_cast<int>(get_u32(body, 4));
        channel_.reset();
        if (code == SSH_FX_OK) return SftpResult<Unit>(Unit{});
        return SftpResult<Unit>(Err{SftpError{code, SftpCore::status_text(code, nullptr)}});
      }
    }
    return std::nullopt;
  }

  void release() { channel_.reset(); }

 private:
  enum class Phase { Open, Subsystem, Version, Answer };

  void progress() { last_progress_ = Clock::now(); }

  template <class Fail>
  std::optional<SftpResult<Unit>> wait(SessionContext&, Fail& failed) {
    if (Clock::now() - last_progress_ >= std::chrono::milliseconds(kRenameTimeoutMs))
      return failed(SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"});
    return std::nullopt;
  }

  void queue(std::uint8_t type, std::string_view payload) {
    out_.clear();
    put_u32(out_, static_cast<std::uint32_t>(payload.size() + 1));
    out_ += static_cast<char>(type);
    out_ += payload;
    out_sent_ = 0;
    in_.clear();
  }

  // Sends what is queued and gathers one answer packet: its type and what follows
  // the type, once whole.
  std::optional<SftpResult<std::pair<std::uint8_t, std::string>>> exchange(SessionContext& ctx) {
    using Packet = SftpResult<std::pair<std::uint8_t, std::string>>;
    while (out_sent_ < out_.size()) {
      int n = without_waiting(ctx.raw(), [&] {
        return ssh_channel_write(channel_.get(), out_.data() + out_sent_,
                                 static_cast<std::uint32_t>(out_.size() - out_sent_));
      });
      if (n == SSH_ERROR) return Packet(Err{SftpError{0, last_error(ctx.raw())}});
      if (n <= 0) return std::nullopt;
      out_sent_ += static_cast<std::size_t>(n);
      progress();
    }
    for (;;) {
      if (in_.size() >= 4) {
        std::uint32_t length = get_u32(in_, 0);
        if (length < 1 || length > 256 * 1024) return Packet(Err{SftpError{SSH_FX_BAD_MESSAGE, "Bad message"}});
        if (in_.size() >= 4 + length)
          return Packet(std::make_pair(static_cast<std::uint8_t>(in_[4]), in_.substr(5, length - 1)));
      }
      char buf[4096];
      int n = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, 0);
      if (n == SSH_ERROR) return Packet(Err{SftpError{0, last_error(ctx.raw())}});
      if (n == SSH_EOF || (n == 0 && (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()))))
        return Packet(Err{SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"}});
      if (n <= 0) return std::nullopt;
      in_.append(buf, static_cast<std::size_t>(n));
      progress();
    }
  }

  std::string from_, to_;
  Phase phase_ = Phase::Open;
  Channel channel_;
  std::string out_, in_;
  std::size_t out_sent_ = 0;
  Clock::time_point last_progress_ = Clock::now();
};

}  // namespace

// --- Files -------------------------------------------------------------------------

SftpFile::~SftpFile() {
  if (!file_) return;
  // The answer is not awaited; the core stays alive until the close has been sent.
  core_->post([file = file_, core = core_](sftp_session) { sftp_close(file); });
}

SftpResult<std::string> SftpFile::read(std::size_t max) {
  return core_->run([&](sftp_session sftp) -> SftpResult<std::string> {
    std::string buf(max, '\0');
    ssize_t n = sftp_read(file_, buf.data(), max);
    if (n < 0) return Err{SftpCore::error(sftp)};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  });
}

SftpResult<std::size_t> SftpFile::write(std::string_view data) {
  return core_->run([&](sftp_session sftp) -> SftpResult<std::size_t> {
    ssize_t n = sftp_write(file_, data.data(), data.size());
    if (n < 0) return Err{SftpCore::error(sftp)};
    return static_cast<std::size_t>(n);
  });
}

SftpResult<SftpAttributes> SftpFile::attributes() {
  return core_->run([&](sftp_session sftp) -> SftpResult<SftpAttributes> {
    sftp_attributes a = sftp_fstat(file_);
    if (!a) return Err{SftpCore::error(sftp)};
    auto out = from_libssh(a);
    sftp_attributes_free(a);
    return out;
  });
}

SftpResult<Unit> SftpFile::sync() {
  return core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
    if (sftp_extension_supported(sftp, "fsync@openssh.com", "1") != 1) return Unit{};
    if (sftp_fsync(file_) != 0) return Err{SftpCore::error(sftp)};
    return Unit{};
  });
}

SftpResult<Unit> SftpFile::close() {
  if (!file_) return Unit{};
  sftp_file file = std::exchange(file_, nullptr);
  return core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
    if (sftp_close(file) != SSH_NO_ERROR) return Err{SftpCore::error(sftp)};
    return Unit{};
  });
}

// --- Session -----------------------------------------------------------------------

SftpResult<std::vector<SftpDirEntry>> SftpSession::list_dir(const std::string& path) {
  sftp_dir dir = TRY(core_->run([&](sftp_session sftp) -> SftpResult<sftp_dir> {
    sftp_dir d = sftp_opendir(sftp, path.c_str());
    if (!d) return Err{SftpCore::error(sftp)};
    return d;
  }));
  struct DirCloser {
    std::shared_ptr<SftpCore> core;
    sftp_dir dir;
    ~DirCloser() {
      core->post([d = dir, keep = core](sftp_session) { sftp_closedir(d); });
    }
  } closer{core_, dir};

  std::vector<SftpDirEntry> entries;
  for (bool done = false; !done;) {
    // A few hundred entries per visit, so a huge folder does not hold up the
    // connection's other work.
    TRY(core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
      for (int i = 0; i < kEntriesPerVisit; ++i) {
        sftp_attributes a = sftp_readdir(sftp, dir);
        if (!a) {
          if (sftp_dir_eof(dir)) {
            done = true;
            return Unit{};
          }
          return Err{SftpCore::error(sftp)};
        }
        entries.push_back(SftpDirEntry{a->name ? std::string(a->name) : std::string(), from_libssh(a)});
        sftp_attributes_free(a);
      }
      return Unit{};
    }));
  }
  return entries;
}

SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  return core_->run([&](sftp_session sftp) -> SftpResult<SftpAttributes> {
    sftp_attributes a = sftp_stat(sftp, path.c_str());
    if (!a) return Err{SftpCore::error(sftp)};
    auto out = from_libssh(a);
    sftp_attributes_free(a);
    return out;
  });
}

SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  return core_->run([&](sftp_session sftp) -> SftpResult<SftpAttributes> {
    sftp_attributes a = sftp_lstat(sftp, path.c_str());
    if (!a) return Err{SftpCore::error(sftp)};
    auto out = from_libssh(a);
    sftp_attributes_free(a);
    return out;
  });
}

SftpResult<std::string> SftpSession::read_link(const std::string& path) {
  return core_->run([&](sftp_session sftp) -> SftpResult<std::string> {
    char* target = sftp_readlink(sftp, path.c_str());
    if (!target) return Err{SftpCore::error(sftp)};
    std::string out(target);
    ssh_string_free_char(target);
    return out;
  });
}

SftpResult<std::unique_ptr<SftpFile>> SftpSession::open(const std::string& path, int flags, mode_t mode) {
  auto file = TRY(core_->run([&](sftp_session sftp) -> SftpResult<sftp_file> {
    sftp_file f = sftp_open(sftp, path.c_str(), flags, mode);
    if (!f) return Err{SftpCore::error(sftp)};
    return f;
  }));
  return std::make_unique<SftpFile>(core_, file);
}

bool SftpSession::can_replace_by_rename() {
  return core_->run(
      [&](sftp_session sftp) { return sftp_extension_supported(sftp, "posix-rename@openssh.com", "1") == 1; });
}

SftpResult<Unit> SftpSession::rename(const std::string& from, const std::string& to) {
  auto rename = std::make_shared<PosixRename>(from, to);
  return core_->session().wait_for<SftpResult<Unit>>(
      [rename](SessionContext& ctx) { return rename->step(ctx); },
      [rename] {
        rename->release();
        return SftpResult<Unit>(Err{SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"}});
      });
}

SftpResult<Unit> SftpSession::remove(const std::string& path) {
  return core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
    if (sftp_unlink(sftp, path.c_str()) != 0) return Err{SftpCore::error(sftp)};
    return Unit{};
  });
}

SftpResult<Unit> SftpSession::set_permissions(const std::string& path, std::uint32_t mode) {
  return core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
    if (sftp_chmod(sftp, path.c_str(), static_cast<mode_t>(mode)) != 0) return Err{SftpCore::error(sftp)};
    return Unit{};
  });
}

SftpResult<Unit> SftpSession::set_owner(const std::string& path, std::uint32_t uid, std::uint32_t gid) {
  return core_->run([&](sftp_session sftp) -> SftpResult<Unit> {
    if (sftp_chown(sftp, path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
      return Err{SftpCore::error(sftp)};
    return Unit{};
  });
}

// --- Starting a session ------------------------------------------------------------

TalvuResult<std::unique_ptr<SftpSession>> create_sftp(SshManager& manager, const std::string& connection_id) {
  auto session = TRY(lookup_session(manager, connection_id));
  // The channel and its subsystem request wait for the server as steps; the SFTP
  // version exchange then runs in libssh's own (waiting) client.
  auto channel = std::make_shared<Channel>();
  auto opened_flag = std::make_shared<bool>(false);
  auto ready = session->wait_for<TalvuResult<Unit>>(
      [channel, opened_flag](SessionContext& ctx) -> std::optional<TalvuResult<Unit>> {
        bool& opened = *opened_flag;
        if (!opened) {
          auto open = step_open_session(ctx, *channel);
          if (!open) return std::nullopt;
          if (!open->ok()) {
            channel->reset();
            return TalvuResult<Unit>(Err{TalvuError::sftp("Open SFTP channel: " + open->error())});
          }
          opened = true;
        }
        auto asked = step_request(ctx, [&] { return ssh_channel_request_subsystem(channel->get(), "sftp"); });
        if (!asked) return std::nullopt;
        if (!asked->ok()) {
          // A server without an SFTP service answers the request with a refusal; that
          // is the session that cannot start, not a request that could not be sent.
          bool refused = request_was_refused(ctx, *channel);
          channel->reset();
          if (refused) return TalvuResult<Unit>(Err{TalvuError::sftp("Init SFTP session: " + asked->error())});
          return TalvuResult<Unit>(Err{TalvuError::sftp("Request SFTP subsystem: " + asked->error())});
        }
        return TalvuResult<Unit>(Unit{});
      },
      [channel, opened_flag] {
        channel->reset();
        return TalvuResult<Unit>(Err{TalvuError::sftp(std::string(*opened_flag ? "Request SFTP subsystem: "
                                                                         : "Open SFTP channel: ") +
                                                      "the connection was lost")});
      });
  if (!ready.ok()) return Err{std::move(ready).error()};
  auto sftp = TRY(session->call([&](SessionContext& ctx) -> TalvuResult<sftp_session> {
    sftp_session s = sftp_new_channel(ctx.raw(), channel->get());
    if (!s) {
      channel->reset();
      return Err{TalvuError::sftp("Init SFTP session: " + last_error(ctx.raw()))};
    }
    // From here the SFTP session owns the channel and frees it with itself.
    channel->release();
    if (sftp_init(s) != SSH_OK) {
      std::string text = SftpCore::error(s).text;
      sftp_free(s);
      return Err{TalvuError::sftp("Init SFTP session: " + text)};
    }
    return s;
  }));
  return std::make_unique<SftpSession>(std::make_shared<SftpCore>(std::move(session), sftp));
}

}  // namespace talvu::ssh
