/*
 * Builds SFTP version 3 requests, sends them over a libssh channel and turns the answers into
 * results for file and directory operations. create_sftp opens the channel, has SftpStart exchange
 * versions and hands the shared SftpChannelState to an SftpPump on the connection's thread. From
 * then on SftpCore::request posts a packet to that thread, where the pump writes it, finds the
 * waiter by request id and completes the caller's future. Blocking calls must therefore come from
 * another thread, or they wait for an answer their own thread has to fetch. Renames bypass this
 * path and use a channel of their own.
 */
#include "ssh/sftp.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <set>
#include <unordered_map>
#include <utility>

#include "ssh/manager.hpp"
#include "ssh/session.hpp"

namespace talvu::ssh {

// --- The protocol ------------------------------------------------------------------
//
// The client speaks SFTP version 3 itself, over a channel driven without waiting on
// the connection's thread: requests are written as the channel's window allows,
// answers are matched to their requests by id as they come, and a caller waits only
// for its own answer.

namespace {

// Packet types, the byte after the length field. Init and Version carry no request id; the other
// types here have a 32-bit id right after the type byte.
constexpr std::uint8_t kFxpInit = 1;
constexpr std::uint8_t kFxpVersion = 2;
constexpr std::uint8_t kFxpOpen = 3;
constexpr std::uint8_t kFxpClose = 4;
constexpr std::uint8_t kFxpRead = 5;
constexpr std::uint8_t kFxpWrite = 6;
constexpr std::uint8_t kFxpLstat = 7;
constexpr std::uint8_t kFxpFstat = 8;
constexpr std::uint8_t kFxpSetstat = 9;
constexpr std::uint8_t kFxpOpendir = 11;
constexpr std::uint8_t kFxpReaddir = 12;
constexpr std::uint8_t kFxpRemove = 13;
constexpr std::uint8_t kFxpStat = 17;
constexpr std::uint8_t kFxpReadlink = 19;
constexpr std::uint8_t kFxpStatus = 101;
constexpr std::uint8_t kFxpHandle = 102;
constexpr std::uint8_t kFxpData = 103;
constexpr std::uint8_t kFxpName = 104;
constexpr std::uint8_t kFxpAttrs = 105;
constexpr std::uint8_t kFxpExtended = 200;

// Bits of the flag word that opens an attributes block. A set bit means its field follows, and the
// fields come in the order of these constants.
constexpr std::uint32_t kAttrSize = 0x1;
constexpr std::uint32_t kAttrUidGid = 0x2;
constexpr std::uint32_t kAttrPermissions = 0x4;
constexpr std::uint32_t kAttrTimes = 0x8;
constexpr std::uint32_t kAttrExtended = 0x80000000u;

// The protocol's own open bits. They differ from the O_ values of the local system, so
// SftpSession::open translates one into the other.
constexpr std::uint32_t kOpenRead = 0x1;
constexpr std::uint32_t kOpenWrite = 0x2;
constexpr std::uint32_t kOpenAppend = 0x4;
constexpr std::uint32_t kOpenCreate = 0x8;
constexpr std::uint32_t kOpenTruncate = 0x10;
constexpr std::uint32_t kOpenExclusive = 0x20;

// Far above what servers send (a read answer of 256 KiB, a listing batch).
constexpr std::uint32_t kMaxPacket = 4u << 20;

// Big-endian, highest byte first: 13 is appended as the bytes 0, 0, 0, 13.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void put_u64(std::string& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
  put_u32(out, static_cast<std::uint32_t>(v));
}
// A 32-bit byte count, then the bytes themselves without a terminator, so binary handles and file
// data pass unchanged.
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}
// Does no bounds check: the caller makes sure that four bytes exist from `at` on. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the higher bytes.
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// The text depends on the code alone; the message a server may put into its status answer is not
// used. An unlisted code reads as a plain failure.
std::string status_text(int status) {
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
    default: return "Failure";
  }
}

// The error for an answer that is malformed or of the wrong type, made on this side rather than
// reported by the server.
SftpError bad_message() { return SftpError{SSH_FX_BAD_MESSAGE, "Bad message"}; }

// Reads the fields of an answer in order; any read past its end marks it bad.
class Reader {
 public:
  // Keeps a view, not a copy, so the answer's body must outlive the reader.
  explicit Reader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  // Gives 0 once the data has run out. Callers can read a whole group of fields and check ok()
  // once before they use the values.
  std::uint32_t u32() {
    if (!need(4)) return 0;
    auto v = get_u32(data_, at_);
    at_ += 4;
    return v;
  }
  std::uint64_t u64() {
    // The high half is read in its own statement because the operands of one expression have no
    // fixed order of evaluation.
    std::uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string string() {
    std::uint32_t n = u32();
    // The announced length is checked against what is left before anything is copied, so a huge
    // count fails without a huge allocation.
    if (!need(n)) return {};
    std::string s(data_.substr(at_, n));
    at_ += n;
    return s;
  }
  SftpAttributes attributes() {
    SftpAttributes a;
    std::uint32_t flags = u32();
    if (flags & kAttrSize) a.size = u64();
    if (flags & kAttrUidGid) {
      a.uid = u32();
      a.gid = u32();
    }
    if (flags & kAttrPermissions) a.permissions = u32();
    // Access and modification time are not kept, but they must be read to bring the position to
    // the fields behind them.
    if (flags & kAttrTimes) {
      u32();
      u32();
    }
    if (flags & kAttrExtended) {
      std::uint32_t count = u32();
      // The count comes from the server; testing ok_ ends the loop at the end of the data however
      // large the count is.
      for (std::uint32_t i = 0; i < count && ok_; ++i) {
        string();
        string();
      }
    }
    return a;
  }

 private:
  bool need(std::size_t n) {
    // A failure sticks, so later reads fail too, even short ones that would fit. at_ never passes
    // the size, so the subtraction cannot wrap, whereas a sum of at_ and n might.
    if (!ok_ || data_.size() - at_ < n) ok_ = false;
    return ok_;
  }
  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// One answer: its type and what follows the request id.
struct Answer {
  std::uint8_t type = 0;
  std::string body;
};

// A STATUS answer as a result: SSH_FX_OK is success.
SftpResult<Unit> status_of(const Answer& a) {
  // Also used for requests whose plain success is a status, such as write, remove or close; an
  // answer of another type counts as malformed.
  if (a.type != kFxpStatus) return Err{bad_message()};
  Reader r(a.body);
  auto code = static_cast<int>(r.u32());
  if (!r.ok()) return Err{bad_message()};
  if (code == SSH_FX_OK) return Unit{};
  return Err{SftpError{code, status_text(code)}};
}

// An answer that should be `type` but may be a failure STATUS.
SftpResult<Reader> expect(const Answer& a, std::uint8_t type) {
  // The returned reader looks into the body of `a`, so the caller keeps the answer alive while
  // reading.
  if (a.type == type) return Reader(a.body);
  if (a.type == kFxpStatus) {
    // A status of success where data was due carries nothing to read, so it falls through to the
    // malformed-answer error.
    auto st = status_of(a);
    if (!st.ok()) return Err{std::move(st).error()};
  }
  return Err{bad_message()};
}

}  // namespace

// The SFTP channel of one session, shared by the callers and its pump on the
// connection's thread. Everything but `close_requested` is touched on that thread only.
struct SftpChannelState {
  using Done = std::function<void(SftpResult<Answer>)>;
  Channel channel;
  std::string out;        // requests not yet written
  std::string in;         // answers not yet whole
  // Callbacks by request id. An entry leaves the map before its callback runs, so a second answer
  // with the same id finds no waiter.
  std::unordered_map<std::uint32_t, Done> waiting;
  std::uint32_t next_id = 1;
  // Names offered in the server's version answer, filled by SftpStart before the pump exists and
  // read by has_extension.
  std::set<std::string> extensions;
  // Once set it stays set: SftpCore::send then answers new requests with `failure` at once instead
  // of queueing them.
  bool failed = false;
  SftpError failure{SSH_FX_CONNECTION_LOST, "Connection lost"};
  // Set when the SftpCore goes away. The pump still finishes queued requests and outstanding
  // answers before it closes the channel.
  bool close_requested = false;
  std::function<void()> wake;

  void fail_all(SftpError e) {
    // The flag and the reason are set before any callback runs, so a request sent as a consequence
    // fails at once rather than joining a dead channel.
    failed = true;
    failure = e;
    // The map is moved out first, so a callback that reaches this state cannot disturb the loop.
    auto all = std::move(waiting);
    waiting.clear();
    for (auto& [id, done] : all) done(Err{e});
  }
};

namespace {

// Moves the channel's bytes both ways and hands each whole answer to its waiter.
class SftpPump final : public Pump {
 public:
  explicit SftpPump(std::shared_ptr<SftpChannelState> state) : state_(std::move(state)) {}

  // Writes first, then reads, dispatches and looks for the end of the channel. Dispatching before
  // the end-of-file check matters: answers that arrived just before the server closed still reach
  // their callers.
  Step service(SessionContext& ctx) override {
    auto& st = *state_;
    if (st.failed) return finish();
    bool moved = false;
    while (!st.out.empty()) {
      // Offers no more than the server's window has room for. With 100 bytes queued and room for
      // 60, 60 are offered and the rest stays in `out` until a later wake-up.
      std::size_t room = ssh_channel_window_size(st.channel.get());
      if (room == 0) break;
      auto len = static_cast<std::uint32_t>(std::min(room, st.out.size()));
      int n = without_waiting(ctx.raw(), [&] { return ssh_channel_write(st.channel.get(), st.out.data(), len); });
      if (n == SSH_ERROR) return lose(SftpError{0, last_error(ctx.raw())});
      // Covers both zero and SSH_AGAIN: nothing was taken now, and the unsent bytes remain queued.
      if (n <= 0) break;
      st.out.erase(0, static_cast<std::size_t>(n));
      moved = true;
    }
    // Reads until the channel has nothing more at hand. End of file also leaves this loop and is
    // handled after the dispatch.
    for (;;) {
      char buf[16384];
      int n = ssh_channel_read_nonblocking(st.channel.get(), buf, sizeof buf, 0);
      if (n == SSH_ERROR) return lose(SftpError{0, last_error(ctx.raw())});
      if (n > 0) {
        st.in.append(buf, static_cast<std::size_t>(n));
        moved = true;
        continue;
      }
      break;
    }
    if (!dispatch()) return lose(bad_message());
    if (ssh_channel_is_eof(st.channel.get()) || ssh_channel_is_closed(st.channel.get()))
      return lose(SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"});
    // Waiting for both to be empty lets a file's close request, queued just before the core went
    // away, be written and answered before the channel closes.
    if (st.close_requested && st.waiting.empty() && st.out.empty()) return finish();
    return moved ? Step::Moved : Step::Idle;
  }

  // Status 0 marks an error whose text comes from libssh instead of from a server status; lose()
  // replaces a text that says nothing.
  void connection_lost(SessionContext& ctx) override { lose(SftpError{0, last_error(ctx.raw())}); }

 private:
  // False when the server sent something that is no answer.
  bool dispatch() {
    auto& st = *state_;
    std::size_t at = 0;
    // The length counts what follows it: one type byte, four id bytes and the body. With length 13
    // at position 0, the type is at 4, the id at 5 to 8, the body is the 8 bytes from 9, and the
    // next packet starts at 17.
    while (st.in.size() - at >= 4) {
      std::uint32_t length = get_u32(st.in, at);
      // Below 5 there is no room for type and id. The upper limit stops a senseless length from
      // making the buffer grow while the rest is awaited.
      if (length < 5 || length > kMaxPacket) return false;
      // The packet is still incomplete; its start stays in the buffer and is parsed again when
      // more has arrived.
      if (st.in.size() - at - 4 < length) break;
      auto type = static_cast<std::uint8_t>(st.in[at + 4]);
      std::uint32_t id = get_u32(st.in, at + 5);
      Answer answer{type, st.in.substr(at + 9, length - 5)};
      at += 4 + length;
      // An answer nobody waits for any more (its request timed out) is dropped.
      auto it = st.waiting.find(id);
      if (it == st.waiting.end()) continue;
      // Taken out and erased before the call, so the callback meets a map without its own entry
      // and no iterator is in use while it runs.
      auto done = std::move(it->second);
      st.waiting.erase(it);
      done(std::move(answer));
    }
    // Removes the handled packets in one go, which avoids shifting the buffer after each one.
    st.in.erase(0, at);
    return true;
  }

  // Ends the pump with a reason that the waiting requests and later ones receive.
  Step lose(SftpError e) {
    if (e.text.empty() || e.text == "unknown error") e = SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"};
    state_->fail_all(std::move(e));
    return finish();
  }

  // The common end for a failure and for an orderly close. Setting `failed` makes late requests
  // fail instead of waiting for a pump that is gone, and the channel is freed here because this is
  // the connection's thread.
  Step finish() {
    state_->failed = true;
    if (!state_->waiting.empty()) state_->fail_all(state_->failure);
    state_->channel.reset();
    return Step::Done;
  }

  std::shared_ptr<SftpChannelState> state_;
};

}  // namespace

// The session's channel and the connection it runs on. Files keep it alive, so the
// channel is closed only after their handles are.
class SftpCore {
 public:
  SftpCore(std::shared_ptr<SshSession> session, std::shared_ptr<SftpChannelState> state)
      : session_(std::move(session)), state_(std::move(state)) {}
  // May run on any thread, so it does not touch the state but posts the change. The job holds its
  // own reference to the state, since this object is gone when it runs; the wake-up gets the pump
  // to notice the flag.
  ~SftpCore() {
    session_->post([state = state_](SessionContext&) {
      state->close_requested = true;
      if (state->wake) state->wake();
    });
  }
  SftpCore(const SftpCore&) = delete;
  SftpCore& operator=(const SftpCore&) = delete;

  // Sends one request (type, then id, then `payload`) and waits for its answer.
  SftpResult<Answer> request(std::uint8_t type, std::string payload) {
    // Shared because the callback is stored in a std::function, which must be copyable, and a
    // promise is not.
    auto promise = std::make_shared<std::promise<SftpResult<Answer>>>();
    auto future = promise->get_future();
    send(type, std::move(payload), [promise](SftpResult<Answer> a) { promise->set_value(std::move(a)); });
    return future.get();
  }

  // The same without waiting; `done` runs on the connection's thread.
  void send(std::uint8_t type, std::string payload, SftpChannelState::Done done) {
    // Ids are handed out and packets appended on the connection's thread, so neither needs a lock
    // and packets cannot interleave. Nothing is written here; the pump sends `out` when it is next
    // serviced.
    session_->post([state = state_, type, payload = std::move(payload), done = std::move(done)](SessionContext&) mutable {
      if (state->failed) return done(Err{state->failure});
      std::uint32_t id = state->next_id++;
      // Five more than the payload for the type byte and the id: an 8-byte payload gives length 13
      // and 17 bytes on the wire.
      put_u32(state->out, static_cast<std::uint32_t>(payload.size() + 5));
      state->out += static_cast<char>(type);
      put_u32(state->out, id);
      state->out += payload;
      state->waiting.emplace(id, std::move(done));
    });
  }

  bool has_extension(const std::string& name) {
    // Goes through the connection's thread, where the set belongs, and so blocks the caller until
    // that thread gets to it.
    return session_->call([&](SessionContext&) { return state_->extensions.count(name) > 0; });
  }

  SshSession& session() { return *session_; }

 private:
  std::shared_ptr<SshSession> session_;
  std::shared_ptr<SftpChannelState> state_;
};

std::optional<std::uint32_t> SftpAttributes::file_type() const {
  // A server may leave permissions out. The type is then unknown, and is_dir, is_regular and
  // is_link are all false, since an empty optional equals no value.
  if (!permissions) return std::nullopt;
  // Keeps the file-type bits of the mode: 0100644 becomes 0100000, a regular file.
  return *permissions & 0170000u;
}
bool SftpError::permission_denied() const { return status == SSH_FX_PERMISSION_DENIED; }

bool SftpAttributes::is_dir() const { return file_type() == 0040000u; }
bool SftpAttributes::is_regular() const { return file_type() == 0100000u; }
bool SftpAttributes::is_link() const { return file_type() == 0120000u; }


// --- Replacing rename ---------------------------------------------------------------

namespace {

// The replacing rename is the "posix-rename@openssh.com" extension; it goes out on an
// SFTP channel of its own: the version exchange, one request, one status answer.
constexpr int kRenameTimeoutMs = 30'000;

// The exchange on its own channel, one step at a time on the connection's thread:
// nothing waits for the server, and a server silent for the time-out ends it.
class PosixRename {
 public:
  PosixRename(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

  // Resumes at the phase reached by the last call and falls through to the next as soon as an
  // answer is there, so one wake-up may complete several phases. An empty result means to try
  // again later.
  std::optional<SftpResult<Unit>> step(SessionContext& ctx) {
    // Every failure inside the phases ends here, so the channel is freed on the connection's
    // thread before the error is passed on.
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
        // The highest protocol version this side speaks. Init has no request id, so the version
        // follows the type directly.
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
        // The channel carries a single request, so its id is fixed at 1; the answer is checked
        // against the same number.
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
        // The body must hold the id and the status code, four bytes each. Whatever follows them is
        // ignored.
        if (type != kFxpStatus || body.size() < 8 || get_u32(body, 0) != 1)
          return failed(SftpError{SSH_FX_BAD_MESSAGE, "Bad message"});
        auto code = static_cast<int>(get_u32(body, 4));
        channel_.reset();
        if (code == SSH_FX_OK) return SftpResult<Unit>(Unit{});
        return SftpResult<Unit>(Err{SftpError{code, status_text(code)}});
      }
    }
    return std::nullopt;
  }

  // For a lost connection, when step() will not run again. Freeing the channel is a libssh call,
  // so this too belongs on the connection's thread.
  void release() { channel_.reset(); }

 private:
  enum class Phase { Open, Subsystem, Version, Answer };

  void progress() { last_progress_ = Clock::now(); }

  template <class Fail>
  std::optional<SftpResult<Unit>> wait(SessionContext&, Fail& failed) {
    // Counts from the last sign of progress, not from the start: a slow exchange may take longer
    // than the limit in total as long as something moves.
    if (Clock::now() - last_progress_ >= std::chrono::milliseconds(kRenameTimeoutMs))
      return failed(SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"});
    return std::nullopt;
  }

  // Replaces the previous packet and drops the answer already used, so the next exchange() cannot
  // return it again.
  void queue(std::uint8_t type, std::string_view payload) {
    out_.clear();
    // One more than the payload, for the type byte alone. Unlike SftpCore::send no id is added; a
    // request that needs one has it at the front of its payload.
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
    // out_sent_ survives between calls, so a partly written packet continues where it stopped and
    // a finished one is not sent twice.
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
      // Looks at the buffer before reading, so a packet completed by the last read is returned
      // without asking the channel again.
      if (in_.size() >= 4) {
        std::uint32_t length = get_u32(in_, 0);
        if (length < 1 || length > 256 * 1024) return Packet(Err{SftpError{SSH_FX_BAD_MESSAGE, "Bad message"}});
        // With length 9, 13 bytes must be there: 4 of length, the type at 4 and 8 of body from 5.
        if (in_.size() >= 4 + length)
          return Packet(std::make_pair(static_cast<std::uint8_t>(in_[4]), in_.substr(5, length - 1)));
      }
      char buf[4096];
      int n = ssh_channel_read_nonblocking(channel_.get(), buf, sizeof buf, 0);
      if (n == SSH_ERROR) return Packet(Err{SftpError{0, last_error(ctx.raw())}});
      // Zero bytes can mean that nothing has come yet or that the channel has ended, so the
      // channel's own state decides.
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

namespace {

// Serves for file handles as well as paths, since both open their request as a length-prefixed
// string.
std::string path_payload(const std::string& path) {
  std::string p;
  put_string(p, path);
  return p;
}

// Taking the answer by value keeps its body alive for the reader used below.
SftpResult<SftpAttributes> attributes_answer(SftpResult<Answer> answer) {
  if (!answer.ok()) return Err{std::move(answer).error()};
  auto r = TRY(expect(*answer, kFxpAttrs));
  auto a = r.attributes();
  if (!r.ok()) return Err{bad_message()};
  return a;
}

SftpResult<Unit> status_answer(SftpResult<Answer> answer) {
  if (!answer.ok()) return Err{std::move(answer).error()};
  return status_of(*answer);
}

// The handle is an opaque string of the server's and is sent back byte for byte.
SftpResult<std::string> handle_answer(SftpResult<Answer> answer) {
  if (!answer.ok()) return Err{std::move(answer).error()};
  auto r = TRY(expect(*answer, kFxpHandle));
  auto handle = r.string();
  if (!r.ok()) return Err{bad_message()};
  return handle;
}

}  // namespace

// An empty handle means close() has already taken it. Otherwise the callback's reference holds the
// core until the answer comes or the channel fails. That may be the last reference, and ~SftpCore
// then runs on the connection's thread, where it merely posts and does not wait.
SftpFile::~SftpFile() {
  if (handle_.empty()) return;
  // The answer is not awaited; the core stays alive until the close has been sent.
  core_->send(kFxpClose, path_payload(handle_), [core = core_](SftpResult<Answer>) {});
}

// Asks for up to `max` bytes at the current offset and may give fewer; an empty string means end
// of file. The offset advances by what came: 1000 bytes received at offset 0 make the next read
// start at 1000.
SftpResult<std::string> SftpFile::read(std::size_t max) {
  std::string payload = path_payload(handle_);
  put_u64(payload, offset_);
  put_u32(payload, static_cast<std::uint32_t>(max));
  auto answer = core_->request(kFxpRead, std::move(payload));
  if (!answer.ok()) return Err{std::move(answer).error()};
  // Handled before expect(), which would turn end of file into an error.
  if (answer->type == kFxpStatus) {
    auto st = status_of(*answer);
    if (!st.ok() && st.error().status == SSH_FX_EOF) return std::string();
    if (!st.ok()) return Err{std::move(st).error()};
    return Err{bad_message()};
  }
  auto r = TRY(expect(*answer, kFxpData));
  std::string data = r.string();
  // More than was asked for breaks the protocol. It is refused before the offset moves.
  if (!r.ok() || data.size() > max) return Err{bad_message()};
  offset_ += data.size();
  return data;
}

// The data goes out as one request, not split here, so its size is up to the caller. The server
// confirms the write as a whole, which is why the offset moves by the full size, and not at all on
// failure.
SftpResult<std::size_t> SftpFile::write(std::string_view data) {
  std::string payload = path_payload(handle_);
  put_u64(payload, offset_);
  put_string(payload, data);
  TRY(status_answer(core_->request(kFxpWrite, std::move(payload))));
  offset_ += data.size();
  return data.size();
}

SftpResult<SftpAttributes> SftpFile::attributes() {
  return attributes_answer(core_->request(kFxpFstat, path_payload(handle_)));
}

SftpResult<Unit> SftpFile::sync() {
  // Without the extension nothing is sent and success is returned, so success alone does not prove
  // that the data is on the server's disk.
  if (!core_->has_extension("fsync@openssh.com")) return Unit{};
  std::string payload;
  put_string(payload, "fsync@openssh.com");
  put_string(payload, handle_);
  return status_answer(core_->request(kFxpExtended, std::move(payload)));
}

// A second call finds no handle and succeeds without a request.
SftpResult<Unit> SftpFile::close() {
  if (handle_.empty()) return Unit{};
  // Emptied before the request, so that the destructor does not send a second close even when this
  // one fails.
  std::string handle = std::exchange(handle_, std::string());
  return status_answer(core_->request(kFxpClose, path_payload(handle)));
}

// --- Session -----------------------------------------------------------------------

SftpResult<std::vector<SftpDirEntry>> SftpSession::list_dir(const std::string& path) {
  std::string handle = TRY(handle_answer(core_->request(kFxpOpendir, path_payload(path))));
  // Closes the directory handle on every way out, including the early error returns, without
  // waiting for the answer. The callback holds the core until then.
  struct DirCloser {
    std::shared_ptr<SftpCore> core;
    std::string handle;
    ~DirCloser() {
      core->send(kFxpClose, path_payload(handle), [keep = core](SftpResult<Answer>) {});
    }
  } closer{core_, handle};

  std::vector<SftpDirEntry> entries;
  // One answer carries a batch of names, so the request is repeated until the server reports end
  // of file, the normal end of a listing.
  for (;;) {
    auto answer = core_->request(kFxpReaddir, path_payload(handle));
    if (!answer.ok()) return Err{std::move(answer).error()};
    if (answer->type == kFxpStatus) {
      auto st = status_of(*answer);
      if (!st.ok() && st.error().status == SSH_FX_EOF) break;
      if (!st.ok()) return Err{std::move(st).error()};
      return Err{bad_message()};
    }
    auto r = TRY(expect(*answer, kFxpName));
    std::uint32_t count = r.u32();
    // A bad read stops the loop whatever count the server announced, and a half-read entry is not
    // added. Names are passed on as sent, without filtering.
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      std::string name = r.string();
      r.string();  // the long form, as `ls -l` would print it
      auto attributes = r.attributes();
      if (r.ok()) entries.push_back(SftpDirEntry{std::move(name), attributes});
    }
    // One malformed batch fails the whole listing; the entries gathered so far are dropped.
    if (!r.ok()) return Err{bad_message()};
  }
  return entries;
}

// Follows a symbolic link to its target; lstat describes the link itself.
SftpResult<SftpAttributes> SftpSession::stat(const std::string& path) {
  return attributes_answer(core_->request(kFxpStat, path_payload(path)));
}

SftpResult<SftpAttributes> SftpSession::lstat(const std::string& path) {
  return attributes_answer(core_->request(kFxpLstat, path_payload(path)));
}

SftpResult<std::string> SftpSession::read_link(const std::string& path) {
  auto answer = core_->request(kFxpReadlink, path_payload(path));
  if (!answer.ok()) return Err{std::move(answer).error()};
  auto r = TRY(expect(*answer, kFxpName));
  // The answer has the form of a directory batch, but must hold exactly one name, the target. The
  // fields behind it are not read.
  std::uint32_t count = r.u32();
  std::string target = r.string();
  if (!r.ok() || count != 1) return Err{bad_message()};
  return target;
}

SftpResult<std::unique_ptr<SftpFile>> SftpSession::open(const std::string& path, int flags, mode_t mode) {
  std::uint32_t pflags = 0;
  // The access mode is a value, not a set of bits: O_RDONLY is 0 and could not be tested with a
  // mask of its own. For O_WRONLY, O_CREAT and O_TRUNC together the result is 0x2, 0x8 and 0x10,
  // which is 0x1A.
  switch (flags & O_ACCMODE) {
    case O_RDONLY: pflags = kOpenRead; break;
    case O_WRONLY: pflags = kOpenWrite; break;
    default: pflags = kOpenRead | kOpenWrite; break;
  }
  if (flags & O_APPEND) pflags |= kOpenAppend;
  if (flags & O_CREAT) pflags |= kOpenCreate;
  if (flags & O_TRUNC) pflags |= kOpenTruncate;
  if (flags & O_EXCL) pflags |= kOpenExclusive;
  std::string payload = path_payload(path);
  put_u32(payload, pflags);
  // The request ends with an attributes block in either case. The mode matters just for a file
  // being created; otherwise a flag word of 0 says that no fields follow.
  if (flags & O_CREAT) {
    put_u32(payload, kAttrPermissions);
    put_u32(payload, static_cast<std::uint32_t>(mode));
  } else {
    put_u32(payload, 0);
  }
  auto handle = TRY(handle_answer(core_->request(kFxpOpen, std::move(payload))));
  return std::make_unique<SftpFile>(core_, std::move(handle));
}

// To be asked before rename(), which sends the extended request without looking at what the server
// offers.
bool SftpSession::can_replace_by_rename() { return core_->has_extension("posix-rename@openssh.com"); }

SftpResult<Unit> SftpSession::rename(const std::string& from, const std::string& to) {
  // Shared by both callbacks below, so that a lost connection frees the channel the steps were
  // using.
  auto rename = std::make_shared<PosixRename>(from, to);
  return core_->session().wait_for<SftpResult<Unit>>(
      [rename](SessionContext& ctx) { return rename->step(ctx); },
      [rename] {
        rename->release();
        return SftpResult<Unit>(Err{SftpError{SSH_FX_CONNECTION_LOST, "Connection lost"}});
      });
}

SftpResult<Unit> SftpSession::remove(const std::string& path) {
  return status_answer(core_->request(kFxpRemove, path_payload(path)));
}

// Sends the permissions field alone, so size, owner and times are not part of the change.
SftpResult<Unit> SftpSession::set_permissions(const std::string& path, std::uint32_t mode) {
  std::string payload = path_payload(path);
  put_u32(payload, kAttrPermissions);
  put_u32(payload, mode);
  return status_answer(core_->request(kFxpSetstat, std::move(payload)));
}

SftpResult<Unit> SftpSession::set_owner(const std::string& path, std::uint32_t uid, std::uint32_t gid) {
  std::string payload = path_payload(path);
  // One flag covers both ids, so they travel together; to change one, the caller passes the
  // current value of the other.
  put_u32(payload, kAttrUidGid);
  put_u32(payload, uid);
  put_u32(payload, gid);
  return status_answer(core_->request(kFxpSetstat, std::move(payload)));
}

// --- Starting a session ------------------------------------------------------------

namespace {

// The version exchange, as steps on the connection's thread: the first answer is the
// server's version and the extensions it offers.
class SftpStart {
 public:
  explicit SftpStart(std::shared_ptr<SftpChannelState> state) : state_(std::move(state)) {}

  std::optional<TalvuResult<Unit>> step(SessionContext& ctx) {
    auto& st = *state_;
    // Frees the channel before reporting, so a failed start leaves nothing open on the connection.
    auto fail = [&](const std::string& text) {
      st.channel.reset();
      return TalvuResult<Unit>(Err{TalvuError::sftp("Init SFTP session: " + text)});
    };
    // Runs once: later steps must not queue the packet again. The length 5 is one type byte and
    // four version bytes.
    if (!sent_) {
      std::string init;
      put_u32(init, 5);
      init += static_cast<char>(kFxpInit);
      put_u32(init, 3);
      st.out = init;
      sent_ = true;
    }
    while (!st.out.empty()) {
      int n = without_waiting(ctx.raw(), [&] {
        return ssh_channel_write(st.channel.get(), st.out.data(), static_cast<std::uint32_t>(st.out.size()));
      });
      if (n == SSH_ERROR) return fail(last_error(ctx.raw()));
      if (n <= 0) return std::nullopt;
      st.out.erase(0, static_cast<std::size_t>(n));
    }
    for (;;) {
      if (st.in.size() >= 4) {
        std::uint32_t length = get_u32(st.in, 0);
        // The version answer has no id; the minimum of 5 is the type byte and the version number.
        if (length < 5 || length > kMaxPacket) return fail("Bad message");
        if (st.in.size() >= 4 + length) {
          if (static_cast<std::uint8_t>(st.in[4]) != kFxpVersion) return fail("Bad message");
          // Skips length, type and version, 9 bytes in total, and leaves the name and value pairs
          // of the extensions.
          Reader r(std::string_view(st.in).substr(9, length - 5));
          // Running out of data is the normal end of the list here, not an error, so ok() is not
          // checked afterwards.
          while (r.ok()) {
            std::string name = r.string();
            if (!r.ok()) break;
            r.string();
            st.extensions.insert(name);
          }
          // Removes this packet alone; bytes already read behind it stay in the buffer for the
          // pump.
          st.in.erase(0, 4 + length);
          return TalvuResult<Unit>(Unit{});
        }
      }
      char buf[4096];
      int n = ssh_channel_read_nonblocking(st.channel.get(), buf, sizeof buf, 0);
      if (n == SSH_ERROR) return fail(last_error(ctx.raw()));
      if (n == SSH_EOF || (n == 0 && (ssh_channel_is_eof(st.channel.get()) || ssh_channel_is_closed(st.channel.get()))))
        return fail("Connection lost");
      if (n <= 0) return std::nullopt;
      st.in.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  std::shared_ptr<SftpChannelState> state_;
  bool sent_ = false;
};

}  // namespace

TalvuResult<std::unique_ptr<SftpSession>> create_sftp(SshManager& manager, const std::string& connection_id) {
  auto session = TRY(lookup_session(manager, connection_id));
  // Every step waits for the server without holding the connection's thread: the
  // channel, the subsystem request, the version exchange.
  enum class Phase { Open, Subsystem, Version };
  // Progress kept between the steps. Both callbacks share it, since the one for a lost connection
  // needs the phase and the channel too.
  struct Opening {
    std::shared_ptr<SftpChannelState> state = std::make_shared<SftpChannelState>();
    Phase phase = Phase::Open;
    std::optional<SftpStart> start;
  };
  auto opening = std::make_shared<Opening>();
  auto ready = session->wait_for<TalvuResult<Unit>>(
      [opening](SessionContext& ctx) -> std::optional<TalvuResult<Unit>> {
        auto& st = *opening->state;
        // A finished phase runs straight on into the next test, so the next request goes out in
        // the same wake-up.
        if (opening->phase == Phase::Open) {
          auto open = step_open_session(ctx, st.channel);
          if (!open) return std::nullopt;
          if (!open->ok()) {
            st.channel.reset();
            return TalvuResult<Unit>(Err{TalvuError::sftp("Open SFTP channel: " + open->error())});
          }
          opening->phase = Phase::Subsystem;
        }
        if (opening->phase == Phase::Subsystem) {
          auto asked = step_request(ctx, [&] { return ssh_channel_request_subsystem(st.channel.get(), "sftp"); });
          if (!asked) return std::nullopt;
          if (!asked->ok()) {
            // A server without an SFTP service answers the request with a refusal;
            // that is the session that cannot start, not a request that could not
            // be sent.
            bool refused = request_was_refused(ctx, st.channel);
            // Freed after the question above, which still needs the channel.
            st.channel.reset();
            if (refused) return TalvuResult<Unit>(Err{TalvuError::sftp("Init SFTP session: " + asked->error())});
            return TalvuResult<Unit>(Err{TalvuError::sftp("Request SFTP subsystem: " + asked->error())});
          }
          opening->phase = Phase::Version;
          opening->start.emplace(opening->state);
        }
        auto started = opening->start->step(ctx);
        // The waker is stored before an SftpCore exists that could use it, and the pump takes over
        // on this same thread, so nothing else reads the channel between the version answer and
        // its first service.
        if (started && started->ok()) {
          st.wake = ctx.waker();
          ctx.add_pump(std::make_unique<SftpPump>(opening->state));
        }
        return started;
      },
      [opening] {
        // The phase that was under way selects the text, so the error names the step that was cut
        // off.
        opening->state->channel.reset();
        const char* what = opening->phase == Phase::Open        ? "Open SFTP channel: "
                           : opening->phase == Phase::Subsystem ? "Request SFTP subsystem: "
                                                                : "Init SFTP session: ";
        return TalvuResult<Unit>(Err{TalvuError::sftp(std::string(what) + "the connection was lost")});
      });
  if (!ready.ok()) return Err{std::move(ready).error()};
  // The core takes over the session handle and shares the state with the pump, which goes on
  // running on the connection's thread.
  return std::make_unique<SftpSession>(std::make_shared<SftpCore>(std::move(session), opening->state));
}

}  // namespace talvu::ssh
