/*
 * Runs a loopback WebSocket server on one thread and turns agents' text messages into events on a
 * shared sink. start() binds, listens and arms the first accept before it launches the thread, so
 * a returned bridge already has its port and both tokens. The acceptor hands a new descriptor to a
 * Session, which reads the HTTP upgrade, takes its role from the request path, then loops through
 * read, dispatch and read again. read_agent_message filters and reshapes the text without touching
 * the network. Shutdown crosses threads by an atomic flag and a posted close_all, which cuts the
 * connections and stops the context.
 */
#include "preview/devtools.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/json_limits.hpp"
#include "core/secret.hpp"
#include "platform/log/log.hpp"

namespace talvu::preview {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr std::string_view kLog = "talvu::preview";

// The pointer leads into `msg` and lives no longer than it does. A key that is present with a JSON
// null still gives a non-null pointer.
const Json* member(const Json& msg, const char* key) {
  auto it = msg.find(key);
  return it == msg.end() ? nullptr : &*it;
}

// A value of the wrong type counts as missing: {"level": 3} yields "log".
Json string_or(const Json& msg, const char* key, const char* fallback) {
  const Json* v = member(msg, key);
  return v && v->is_string() ? Json(v->get<std::string>()) : Json(fallback);
}

Json number_or(const Json& msg, const char* key, std::optional<double> fallback) {
  const Json* v = member(msg, key);
  if (v && v->is_number()) return Json(v->get<double>());
  return fallback ? Json(*fallback) : Json(nullptr);
}

// A whole number that fits a signed 64-bit value; anything else is absent.
Json int64_or_null(const Json& msg, const char* key) {
  const Json* v = member(msg, key);
  if (!v) return nullptr;
  // Unsigned comes first because is_number_integer() is also true for unsigned values, and reading
  // 9223372036854775808 as signed would turn it negative; here it becomes null. 200 passes, while
  // 200.0 is a floating-point number and ends as null.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return nullptr;
    return Json(static_cast<std::int64_t>(u));
  }
  if (v->is_number_integer()) return Json(v->get<std::int64_t>());
  return nullptr;
}

Json console_event(const Json& msg) {
  Json e = Json::object();
  e["level"] = string_or(msg, "level", "log");
  const Json* args = member(msg, "args");
  e["args"] = args && args->is_array() ? *args : Json::array();
  e["timestamp"] = number_or(msg, "timestamp", 0.0);
  // Without a string stack the key is left out altogether, unlike `error` in network_event, which
  // is then null.
  if (const Json* stack = member(msg, "stack"); stack && stack->is_string()) e["stack"] = stack->get<std::string>();
  return e;
}

Json network_event(const Json& msg) {
  Json e = Json::object();
  e["method"] = string_or(msg, "method", "GET");
  e["url"] = string_or(msg, "url", "");
  e["status"] = int64_or_null(msg, "status");
  e["statusText"] = string_or(msg, "statusText", "");
  e["reqType"] = string_or(msg, "reqType", "fetch");
  e["startTime"] = number_or(msg, "startTime", 0.0);
  e["duration"] = number_or(msg, "duration", std::nullopt);
  e["responseSize"] = int64_or_null(msg, "responseSize");
  const Json* error = member(msg, "error");
  e["error"] = error && error->is_string() ? Json(error->get<std::string>()) : Json(nullptr);
  return e;
}

// A missing `data` and an explicit null look the same to the receiver: the event is still emitted,
// with a null payload.
Json data_of(const Json& msg) {
  const Json* d = member(msg, "data");
  return d ? *d : Json(nullptr);
}

}  // namespace

bool is_png_data_url(std::string_view text) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  // With `<=` the bare prefix fails too, so an accepted URL has at least one character of data.
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return false;
  for (char c : text.substr(prefix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
          c == '='))
      return false;
  return true;
}

AgentMessage read_agent_message(std::string_view text, AgentRole role) {
  AgentMessage out;
  // Measured on the raw text, so a message that is nested too deeply is dropped before a tree is
  // built for it.
  if (json_text_too_deep(text, kMaxMessageDepth)) return out;
  // With exceptions turned off, malformed text comes back as a discarded value instead of throwing
  // inside a handler on the bridge's thread.
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return out;
  const Json* type = member(msg, "type");
  if (!type || !type->is_string()) return out;
  const auto& t = type->get_ref<const std::string&>();
  bool from_page = t == "console" || t == "network";
  // "console" from Page compares true with true and passes; from Tools it compares true with false
  // and is dropped. An unknown type from Tools passes here but matches no branch below, so it
  // stays Drop.
  if (from_page != (role == AgentRole::Page)) return out;
  if (t == "console") {
    out = {AgentMessage::Kind::Emit, "preview://console", console_event(msg)};
  } else if (t == "network") {
    out = {AgentMessage::Kind::Emit, "preview://network", network_event(msg)};
  } else if (t == "inspect-result" || t == "snapshot-result") {
    out = {AgentMessage::Kind::Emit, "preview://" + t, data_of(msg)};
  } else if (t == "screenshot-result") {
    // A usable PNG wins even if `tainted` is set as well. Without one, `tainted: true` asks for
    // the native capture, and anything else still emits a null payload so that the request gets an
    // answer.
    const Json* d = member(msg, "data");
    const Json* tainted = member(msg, "tainted");
    if (d && d->is_string() && is_png_data_url(d->get_ref<const std::string&>()))
      out = {AgentMessage::Kind::Emit, "preview://screenshot-result", Json(d->get<std::string>())};
    else if (tainted && tainted->is_boolean() && tainted->get<bool>())
      out = {AgentMessage::Kind::ScreenshotExportFailed, "preview://screenshot-result", Json(nullptr)};
    else
      out = {AgentMessage::Kind::Emit, "preview://screenshot-result", Json(nullptr)};
  }
  return out;
}

// ---------------------------------------------------------------------------------
// The server. One thread runs an io_context with the listener and every connection;
// everything below runs on that thread, so nothing here takes a lock.

namespace {

class Session;

}  // namespace

struct DevToolsBridge::Core {
  // Declared first and so destroyed last, after the acceptor, timer and work guard that refer to
  // it.
  net::io_context ioc{1};
  // The thread runs until the shutdown has run, never just until it is out of work:
  // the listener stops re-arming once shutdown is set, a moment before the shutdown
  // is posted, and a shutdown posted to a context that has already returned would
  // never run, keeping this object alive through its own handler.
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  tcp::acceptor acceptor{ioc};
  net::steady_timer retry{ioc};
  std::shared_ptr<EventSink> sink;
  BridgeOptions options;
  std::string target;        // "/" + token
  std::string tools_target;  // "/" + tools token
  // Set on the thread that asks for the shutdown and read on the bridge's thread, hence atomic.
  std::atomic<bool> shutdown{false};
  // Weak on purpose: a session is kept alive by its pending operations, and this list only lets
  // close_all reach those that still exist.
  std::vector<std::weak_ptr<Session>> sessions;

  void accept();
  void close_all();
};

namespace {

// One connection, from handshake to close. Each asynchronous operation captures a shared_ptr to
// the session, so it is destroyed once the last handler finishes without starting another
// operation.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, DevToolsBridge::Core& core) : stream_(std::move(socket)), core_(core) {}

  void start() {
    // The deadline is a point in time: reading the request counts against it, and so does writing
    // a refusal afterwards.
    stream_.expires_after(core_.options.handshake_timeout);
    parser_.header_limit(8 * 1024);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  // Cuts the connection at once: pending operations finish with an error and the
  // session goes away with them.
  void abort() {
    // The error_code overload makes a repeated close harmless, which matters because close_all and
    // a failing handler can both get here. Once `ws_` exists it owns the socket, and `stream_` has
    // been moved from.
    beast::error_code ec;
    if (ws_) beast::get_lowest_layer(*ws_).socket().close(ec);
    else stream_.socket().close(ec);
  }

 private:
  void on_request(beast::error_code ec) {
    if (ec) {
      log::warn(kLog, "[DevTools] handshake failed: " + ec.message());
      abort();
      return;
    }
    request_ = parser_.release();
    bool page = same_secret(request_.target(), core_.target);
    bool tools = same_secret(request_.target(), core_.tools_target);
    // Page is also the result when neither token matched; the next test turns such a request away
    // before the role is used.
    role_ = tools ? AgentRole::Tools : AgentRole::Page;
    if (!websocket::is_upgrade(request_) || !(page || tools)) {
      log::warn(kLog, "[DevTools] handshake failed: not an agent of this preview");
      refuse();
      return;
    }
    // The TCP stream's own deadline must be off before the WebSocket layer takes over with its own
    // timers, or it would later cut a healthy connection.
    stream_.expires_never();
    ws_.emplace(std::move(stream_));
    // The limit covers the opening and closing handshakes. There is no idle limit and no
    // keep-alive ping, so an agent may stay silent for as long as it likes.
    ws_->set_option(websocket::stream_base::timeout{core_.options.handshake_timeout,
                                                    websocket::stream_base::none(), false});
    ws_->read_message_max(core_.options.max_message_bytes);
    // The request was already read to check its path, so it is passed in here rather than read
    // from the socket again.
    ws_->async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void refuse() {
    // Kept in a member because the asynchronous write needs the response to outlive this call.
    refusal_.emplace(http::status::forbidden, request_.version());
    refusal_->set(http::field::connection, "close");
    refusal_->prepare_payload();
    http::async_write(stream_, *refusal_, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->abort();
    });
  }

  void on_accept(beast::error_code ec) {
    if (ec) {
      log::warn(kLog, "[DevTools] handshake failed: " + ec.message());
      abort();
      return;
    }
    read();
  }

  // Called after the handshake and then at the end of on_read, so at most one read is outstanding,
  // as the WebSocket stream requires.
  void read() {
    ws_->async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    // The client went away, closed, broke the protocol or sent too much: this
    // connection ends, quietly.
    if (ec) {
      abort();
      return;
    }
    if (ws_->got_text()) dispatch(beast::buffers_to_string(buffer_.data()));
    // Reads append to the buffer. Without this the next message would arrive glued to the previous
    // one. Binary messages are discarded here too, since only text is dispatched.
    buffer_.consume(buffer_.size());
    // Relaxed is enough because no other data is read on the strength of this flag; close_all,
    // posted separately, does the actual teardown.
    if (core_.shutdown.load(std::memory_order_relaxed)) {
      ws_->async_close(websocket::close_reason{}, [self = shared_from_this()](beast::error_code) { self->abort(); });
      return;
    }
    read();
  }

  void dispatch(const std::string& text) {
    AgentMessage m = read_agent_message(text, role_);
    switch (m.kind) {
      case AgentMessage::Kind::Drop:
        break;
      case AgentMessage::Kind::Emit:
        core_.sink->emit(m.event, std::move(m.payload));
        break;
      case AgentMessage::Kind::ScreenshotExportFailed:
        // With no native fallback installed the failure still goes out as a null screenshot, so
        // the requester is not left waiting.
        if (core_.options.on_screenshot_export_failed) core_.options.on_screenshot_export_failed();
        else core_.sink->emit(m.event, nullptr);
        break;
    }
  }

  beast::tcp_stream stream_;
  // A plain reference suffices: handlers run inside ioc.run(), and the thread's closure holds the
  // Core for that long.
  DevToolsBridge::Core& core_;
  AgentRole role_ = AgentRole::Page;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  http::request<http::empty_body> request_;
  std::optional<http::response<http::empty_body>> refusal_;
  std::optional<websocket::stream<beast::tcp_stream>> ws_;
};

}  // namespace

// Accepts by hand so that every descriptor is close-on-exec from its first moment:
// the web views' helper processes are started from the main thread while the bridge
// runs, and a listener they inherited would outlive the bridge.
void DevToolsBridge::Core::accept() {
  // Waits for readiness only and leaves the accepting to accept4 below. One wait is armed at a
  // time, and each path that goes on arms the next.
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (shutdown.load() || ec == net::error::operation_aborted) return;
    int fd = -1;
    if (!ec) {
      fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // These errors pass by themselves, for instance when a client gives up before it is
      // accepted, so the wait is re-armed at once. Running out of descriptors would leave the
      // listener readable and fire again immediately, hence the pause below.
      if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)) {
        accept();
        return;
      }
    }
    if (fd < 0) {
      // Out of descriptors and the like: try again shortly instead of spinning.
      retry.expires_after(std::chrono::milliseconds(100));
      retry.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec && !shutdown.load()) accept();
      });
      return;
    }
    tcp::socket socket(ioc);
    beast::error_code assign_ec;
    socket.assign(tcp::v4(), fd, assign_ec);
    // A failed assign leaves the descriptor with this function, which must close it; after success
    // the socket owns it.
    if (assign_ec) {
      ::close(fd);
    } else {
      auto session = std::make_shared<Session>(std::move(socket), *this);
      // Sweeping at each accept keeps the list down to live sessions and those that ended since
      // the last one.
      std::erase_if(sessions, [](const auto& w) { return w.expired(); });
      sessions.push_back(session);
      session->start();
    }
    accept();
  });
}

// Runs on the bridge's thread. Closing the sockets makes pending operations complete with errors,
// and the final stop is posted rather than called so that completions already queued get their
// turn first.
void DevToolsBridge::Core::close_all() {
  beast::error_code ec;
  acceptor.close(ec);
  retry.cancel();
  for (auto& w : sessions)
    if (auto s = w.lock()) s->abort();
  sessions.clear();
  work.reset();
  // Whatever still waits (a time-out timer, say) must not keep the thread alive.
  net::post(ioc, [this] { ioc.stop(); });
}

Result<std::shared_ptr<DevToolsBridge>> DevToolsBridge::start(std::shared_ptr<EventSink> sink,
                                                              BridgeOptions options) {
  auto core = std::make_shared<Core>();
  core->sink = std::move(sink);
  core->options = std::move(options);
  beast::error_code ec;
  tcp::endpoint endpoint(net::ip::address_v4::loopback(), 0);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err("bind failed: " + beast::error_code(errno, beast::system_category()).message());
  // From a successful assign on, the acceptor owns the descriptor, so the later error returns need
  // no close: releasing `core` does it.
  core->acceptor.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return err("bind failed: " + ec.message());
  }
  core->acceptor.bind(endpoint, ec);
  if (!ec) core->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return err("bind failed: " + ec.message());
  // Port 0 was requested, so the real port is known only after the bind.
  tcp::endpoint local = core->acceptor.local_endpoint(ec);
  if (ec) return err("local_addr: " + ec.message());

  auto bridge = std::shared_ptr<DevToolsBridge>(new DevToolsBridge());
  bridge->port_ = local.port();
  bridge->token_ = random_secret();
  bridge->tools_token_ = random_secret();
  core->target = "/" + bridge->token_;
  core->tools_target = "/" + bridge->tools_token_;
  // Armed before the thread exists, so this call cannot race with the handlers. The targets must
  // be set by now, because sessions compare against them.
  core->accept();
  bridge->core_ = core;
  bridge->thread_ = std::thread([core] { core->ioc.run(); });
  log::info(kLog, "[DevTools] bridge started on port " + std::to_string(bridge->port_));
  return bridge;
}

void DevToolsBridge::request_shutdown() {
  // The exchange lets one caller through, so stop() followed by the destructor posts a single
  // close_all. The handler's own shared_ptr keeps the Core alive until it has run.
  if (!core_ || core_->shutdown.exchange(true)) return;
  net::post(core_->ioc, [core = core_] { core->close_all(); });
}

// Must not be called on the bridge's own thread, for example from on_screenshot_export_failed: a
// thread cannot join itself.
void DevToolsBridge::stop() {
  request_shutdown();
  if (thread_.joinable()) thread_.join();
  log::info(kLog, "[DevTools] bridge stopped");
}

DevToolsBridge::~DevToolsBridge() {
  request_shutdown();
  // Destroying a joinable std::thread would terminate the process. Detaching is possible because
  // the closure holds the Core and uses nothing of this object.
  if (thread_.joinable()) thread_.detach();
}

}  // namespace talvu::preview
