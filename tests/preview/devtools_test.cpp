// The developer-tools bridge against real WebSocket clients on the loopback
// interface, and the translation of agent messages into page events.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "preview/devtools.hpp"
#include "support/recording_sink.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using talvu::Json;
using talvu::preview::AgentMessage;
using talvu::preview::AgentRole;
using talvu::preview::BridgeOptions;
using talvu::preview::DevToolsBridge;
using talvu::preview::read_agent_message;
using talvu::testing::RecordingSink;

namespace {

// --- translation -------------------------------------------------------------------

// Console and network records come from the page's agent, answers from the tools'
// channel.
AgentRole role_of(std::string_view event) {
  // Any event name other than these two maps to the tools' role, so a new page event has to be
  // added here or its message will be read under the wrong role.
  return event == "preview://console" || event == "preview://network" ? AgentRole::Page : AgentRole::Tools;
}

Json emitted(std::string_view text, std::string_view event) {
  // Reads the text under the role that may send this event, so the translation tests are not also
  // testing the channel rule.
  AgentMessage m = read_agent_message(text, role_of(event));
  EXPECT_EQ(m.kind, AgentMessage::Kind::Emit) << text;
  EXPECT_EQ(m.event, event) << text;
  return m.payload;
}

TEST(AgentMessages, ConsoleDefaultsAndKeyOrder) {
  // The payload is compared as dumped text, not as JSON values, so the order of its keys and the
  // difference between 0 and 0.0 count too.
  EXPECT_EQ(emitted(R"({"type":"console"})", "preview://console").dump(), R"({"level":"log","args":[],"timestamp":0.0})");
  // Keys of the message in any order, args copied as they are (objects keep their key order).
  Json full = emitted(R"({"stack":"at x","timestamp":1700000000123,"args":[{"z":1,"a":[null]},"__undefined__",2.5],
                         "level":"warn","type":"console","extra":true})",
                      "preview://console");
  // The output order is fixed whatever order the message used, the integer timestamp turns into a
  // floating-point number, and the unknown key "extra" is gone.
  EXPECT_EQ(full.dump(),
            R"({"level":"warn","args":[{"z":1,"a":[null]},"__undefined__",2.5],"timestamp":1700000000123.0,"stack":"at x"})");
  // Mistyped keys fall back to their defaults; a stack that is not text is left out.
  EXPECT_EQ(emitted(R"({"type":"console","level":3,"args":"a","timestamp":"5","stack":7})", "preview://console").dump(),
            R"({"level":"log","args":[],"timestamp":0.0})");
}

TEST(AgentMessages, NetworkNumberRules) {
  // Status and responseSize take only integers that fit a signed 64-bit number: 200.5, "123" and
  // 18446744073709551615 become null, while -1 and 9223372036854775807 are kept. Times are
  // floating point, so 10 becomes 10.0; a missing startTime is 0.0, but a missing duration is
  // null.
  struct Case {
    const char* message;
    const char* payload;
  } cases[] = {
      {R"({"type":"network"})",
       R"({"method":"GET","url":"","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
      {R"({"type":"network","status":200.5,"responseSize":"123","url":"/api"})",
       R"({"method":"GET","url":"/api","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
      {R"({"type":"network","method":"POST","status":404,"statusText":"Not Found","reqType":"xhr","startTime":10,"duration":15,"responseSize":0,"error":null})",
       R"({"method":"POST","url":"","status":404,"statusText":"Not Found","reqType":"xhr","startTime":10.0,"duration":15.0,"responseSize":0,"error":null})"},
      {R"({"type":"network","status":18446744073709551615,"responseSize":9223372036854775807,"duration":1.25,"error":"Aborted"})",
       R"({"method":"GET","url":"","status":null,"statusText":"","reqType":"fetch","startTime":0.0,"duration":1.25,"responseSize":9223372036854775807,"error":"Aborted"})"},
      {R"({"type":"network","status":-1,"error":5,"duration":"7"})",
       R"({"method":"GET","url":"","status":-1,"statusText":"","reqType":"fetch","startTime":0.0,"duration":null,"responseSize":null,"error":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(emitted(c.message, "preview://network").dump(), c.payload) << c.message;
}

TEST(AgentMessages, AnswersPassThroughAndScreenshotsOnlyAsPng) {
  EXPECT_EQ(emitted(R"({"type":"inspect-result","data":{"tagName":"div","id":null,"b":[1,{"y":2,"x":1}]}})",
                    "preview://inspect-result")
                .dump(),
            R"({"tagName":"div","id":null,"b":[1,{"y":2,"x":1}]})");
  // An answer without data is still sent on, as null, and not dropped.
  EXPECT_TRUE(emitted(R"({"type":"snapshot-result"})", "preview://snapshot-result").is_null());
  EXPECT_EQ(emitted(R"({"type":"snapshot-result","data":[1,"a"]})", "preview://snapshot-result").dump(), R"([1,"a"])");

  EXPECT_EQ(emitted(R"({"type":"screenshot-result","data":"data:image/png;base64,iVBORw0KGgo="})",
                    "preview://screenshot-result"),
            Json("data:image/png;base64,iVBORw0KGgo="));
  // Each of these still produces the event, only with a null payload. An image type other than
  // PNG, a character outside the base64 alphabet, an empty body and a value that is not text are
  // all turned down.
  for (const char* refused : {R"({"type":"screenshot-result","data":null})", R"({"type":"screenshot-result"})",
                              R"J({"type":"screenshot-result","data":"javascript:alert(1)"})J",
                              R"({"type":"screenshot-result","data":"data:image/svg+xml;base64,PHN2Zz4="})",
                              R"({"type":"screenshot-result","data":"data:image/png;base64,<b>"})",
                              R"({"type":"screenshot-result","data":"data:image/png;base64,"})",
                              R"({"type":"screenshot-result","data":{"src":"data:image/png;base64,AA=="}})"})
    EXPECT_TRUE(emitted(refused, "preview://screenshot-result").is_null()) << refused;

  AgentMessage tainted =
      read_agent_message(R"({"type":"screenshot-result","data":null,"tainted":true})", AgentRole::Tools);
  // The tainted flag is what separates this message from the plain null above: it gets a kind of
  // its own instead of becoming a screenshot event.
  EXPECT_EQ(tainted.kind, AgentMessage::Kind::ScreenshotExportFailed);
}

TEST(AgentMessages, NotUnderstoodIsDropped) {
  // The brackets are balanced, so this is well-formed JSON that differs from an acceptable answer
  // only in its depth of 100000. The reader has to turn it down without running out of stack.
  std::string deep(100000, '[');
  deep = R"({"type":"inspect-result","data":)" + deep + std::string(100000, ']') + "}";
  // Every text is tried in both roles, so a drop cannot be put down to the message having come
  // over the wrong channel.
  for (const std::string& text :
       {std::string(R"({"type":"Console"})"), std::string(R"({"type":1})"), std::string(R"({"level":"log"})"),
        std::string(R"(["console"])"), std::string("not json"), std::string(R"({"type":"console")"),
        std::string(R"({"type":"server-log","data":1})"), std::string(""), deep})
    for (AgentRole role : {AgentRole::Page, AgentRole::Tools})
      EXPECT_EQ(read_agent_message(text, role).kind, AgentMessage::Kind::Drop) << text.substr(0, 60);
}

TEST(AgentMessages, EachKindComesOnlyFromItsOwnChannel) {
  // The page's own scripts can reach the page's agent (they can log anything), never
  // the tools' channel: answers on the page's connection are imitations.
  for (const char* answer : {R"({"type":"inspect-result","data":{"tagName":"fake"}})",
                             R"({"type":"snapshot-result","data":{"tag":"fake"}})",
                             R"({"type":"screenshot-result","data":"data:image/png;base64,AAAA"})",
                             R"({"type":"screenshot-result","data":null,"tainted":true})"}) {
    EXPECT_EQ(read_agent_message(answer, AgentRole::Page).kind, AgentMessage::Kind::Drop) << answer;
    // Compared with Drop and not with Emit, because the tainted screenshot is understood but gives
    // ScreenshotExportFailed.
    EXPECT_NE(read_agent_message(answer, AgentRole::Tools).kind, AgentMessage::Kind::Drop) << answer;
  }
  for (const char* record : {R"({"type":"console","args":[1]})", R"({"type":"network","url":"/x"})"}) {
    EXPECT_EQ(read_agent_message(record, AgentRole::Tools).kind, AgentMessage::Kind::Drop) << record;
    EXPECT_EQ(read_agent_message(record, AgentRole::Page).kind, AgentMessage::Kind::Emit) << record;
  }
}

// --- the server --------------------------------------------------------------------

class Client {
 public:
  // Opens a WebSocket to the bridge with `path`; throws when the handshake fails.
  Client(std::uint16_t port, const std::string& path) : ws_(ioc_) {
    tcp::resolver resolver(ioc_);
    // The TCP connection is made on the socket underneath; the WebSocket handshake can start only
    // once that is up.
    net::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    // The path carries the token. A refusal throws beast::system_error out of the constructor,
    // which the token test relies on.
    ws_.handshake("127.0.0.1:" + std::to_string(port), path);
  }
  void text(const std::string& s) {
    // The stream keeps its text or binary setting between writes, so each sender sets it anew;
    // otherwise a text sent after a binary message would go out as binary.
    ws_.text(true);
    ws_.write(net::buffer(s));
  }
  void binary(const std::string& s) {
    ws_.binary(true);
    ws_.write(net::buffer(s));
  }
  // Waits for the server to end the connection; the error that ended it.
  beast::error_code read_until_closed() {
    // Messages that still arrive are read and ignored. The reads block without a time limit, so a
    // server that keeps the connection open would hang the test here.
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) ws_.read(buffer, ec);
    return ec;
  }
  websocket::stream<tcp::socket>& ws() { return ws_; }

 private:
  // Must stay declared before ws_, which is constructed on it and has to be destroyed first.
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_;
};

bool port_accepts(std::uint16_t port) {
  net::io_context ioc;
  tcp::socket s(ioc);
  beast::error_code ec;
  // With the error code passed in, a refused connection gives false instead of an exception.
  s.connect(tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
  // A connection from the very port to itself is the kernel's doing, not a listener.
  return !ec && s.local_endpoint().port() != port;
}

std::string console_message(int i) {
  // The number goes in unquoted, so it can be compared with an int when it comes back as args[0].
  return R"({"type":"console","level":"info","args":[)" + std::to_string(i) + R"(],"timestamp":1})";
}

std::vector<Json> console_args(const RecordingSink& sink) {
  std::vector<Json> out;
  // Keeps the order in which the sink recorded the events, which the ordering test depends on.
  for (const auto& e : sink.named("preview://console")) out.push_back(e.payload["args"][0]);
  return out;
}

struct Bridge : ::testing::Test {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<DevToolsBridge> start(BridgeOptions options = {}) {
    // The bridge shares the fixture's sink, so a test sees the events of every bridge and client
    // it starts in one list.
    auto r = DevToolsBridge::start(sink, std::move(options));
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  }
};

TEST_F(Bridge, ListensOnLoopbackWithAFreshTokenEachRun) {
  auto a = start();
  // Both bridges run at the same time, so they cannot share a port and their tokens can be
  // compared.
  auto b = start();
  EXPECT_NE(a->port(), 0);
  EXPECT_NE(a->port(), b->port());
  EXPECT_EQ(a->token().size(), 32u);
  EXPECT_NE(a->token(), b->token());
  EXPECT_EQ(a->tools_token().size(), 32u);
  EXPECT_NE(a->tools_token(), a->token());
  EXPECT_TRUE(port_accepts(a->port()));
  a->stop();
  b->stop();
}

// A connection arriving as the bridge stops used to leave its server running out of
// work before the shutdown was posted: the shutdown never ran and held the server,
// and its sink, for good.
TEST_F(Bridge, LetsGoOfEverythingWhenStoppedAsAConnectionArrives) {
  // The race is narrow: it showed about once in 150 rounds under the sanitizers.
  for (int i = 0; i < 1000; ++i) {
    auto bridge = start();
    // The probe connects and closes again at once, so the bridge may still be busy accepting it
    // when stop is called on the next line.
    EXPECT_TRUE(port_accepts(bridge->port()));
    bridge->stop();
    bridge.reset();
    // The one remaining owner is the fixture. A server left behind would still hold the sink and
    // push the count to 2 or more.
    ASSERT_EQ(sink.use_count(), 1) << "round " << i;
  }
}

// Descriptors of this process whose local port is `port`.
std::vector<int> sockets_on(std::uint16_t port) {
  std::vector<int> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // getsockname fails for descriptors that are not sockets, which skips files and pipes. The
    // port comes in network byte order, hence ntohs.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port)
      out.push_back(fd);
  }
  return out;
}

TEST_F(Bridge, ItsDescriptorsAreNotInheritedByChildProcesses) {
  // The web views' helper processes start while the bridge runs; a listener they
  // inherited would keep the port open after the bridge stops.
  auto bridge = start();
  Client c(bridge->port(), "/" + bridge->token());
  c.text(console_message(1));
  // The event proves that the bridge has accepted the connection; without this wait the list might
  // hold only the listener.
  ASSERT_TRUE(sink->wait_for_event("preview://console"));
  auto fds = sockets_on(bridge->port());
  // The client's own socket lives in this process too, but it has the bridge's port as its remote
  // port, not its local one, so it is not counted.
  EXPECT_EQ(fds.size(), 2u);  // the listener and the accepted connection
  for (int fd : fds) EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  bridge->stop();
}

TEST_F(Bridge, DropsWhatItDoesNotUnderstandAndKeepsTheConnection) {
  auto bridge = start();
  Client c(bridge->port(), "/" + bridge->token());
  c.text(console_message(1));
  c.text("{not json");
  c.binary(console_message(99));  // valid JSON, but binary
  c.text(R"({"type":"Console"})");
  c.text(R"({"type":1})");
  c.text(R"({"type":"unknown","data":1})");
  c.text("[1,2,3]");
  c.text(R"({"type":"network","url":"/a","status":200})");
  c.text(console_message(2));
  c.text(R"({"type":"inspect-result","data":{"tagName":"fake"}})");  // not the page's to send
  // Three messages sent so far are good: console 1, network and console 2. Waiting for them before
  // the tools connect fixes the order across the two connections.
  ASSERT_TRUE(sink->wait_for([](const auto& evs) { return evs.size() >= 3; }));
  Client tools(bridge->port(), "/" + bridge->tools_token());
  // Sent ahead of the valid answer on the same connection, so if it were let through it would be
  // recorded before that answer and spoil the count of 4.
  tools.text(R"({"type":"console","args":[3]})");  // not the tools' to send
  tools.text(R"({"type":"inspect-result","data":{"tagName":"p"}})");
  ASSERT_TRUE(sink->wait_for([](const auto& evs) { return evs.size() >= 4; }));
  auto events = sink->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "preview://console");
  EXPECT_EQ(events[1].name, "preview://network");
  EXPECT_EQ(events[2].name, "preview://console");
  EXPECT_EQ(events[3].name, "preview://inspect-result");
  // The value "p" shows that the event came from the tools; the imitation sent by the page said
  // "fake".
  EXPECT_EQ(events[3].payload["tagName"], "p");
  // Neither 99 from the binary message nor 3 from the tools' connection may show up.
  EXPECT_EQ(console_args(*sink), (std::vector<Json>{1, 2}));
  bridge->stop();
}

TEST_F(Bridge, RefusesClientsWithoutThisRunsToken) {
  auto bridge = start();
  auto other = start();
  // The token has to match as a whole: another bridge's token, one character more, a query string
  // after it or the first character missing are each refused.
  for (const std::string& path : {std::string("/"), std::string("/wrong"), "/" + other->token(),
                                  "/" + bridge->token() + "x", "/" + bridge->token() + "?a=1",
                                  "/" + bridge->token().substr(1)}) {
    EXPECT_THROW(Client(bridge->port(), path), beast::system_error) << path;
  }
  // A plain HTTP request is answered and closed too.
  {
    net::io_context ioc;
    tcp::socket s(ioc);
    s.connect(tcp::endpoint(net::ip::address_v4::loopback(), bridge->port()));
    // The token is right but the request does not ask for a WebSocket upgrade, so it gets status
    // 403.
    std::string req = "GET /" + bridge->token() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    net::write(s, net::buffer(req));
    std::string reply;
    beast::error_code ec;
    // Reads until the server closes, so a returned ec is expected here and is not checked; the
    // reply collected so far is what counts.
    net::read(s, net::dynamic_buffer(reply), ec);
    EXPECT_NE(reply.find(" 403 "), std::string::npos);
  }
  // The server is still there for the real agent.
  Client c(bridge->port(), "/" + bridge->token());
  c.text(console_message(7));
  ASSERT_TRUE(sink->wait_for_event("preview://console"));
  // Exactly one event: none of the refused connections left anything in the sink.
  EXPECT_EQ(sink->events().size(), 1u);
  bridge->stop();
  other->stop();
}

TEST_F(Bridge, HandshakeThatNeverFinishesIsCutOff) {
  BridgeOptions options;
  options.handshake_timeout = 200ms;
  auto bridge = start(std::move(options));
  net::io_context ioc;
  tcp::socket silent(ioc);
  silent.connect(tcp::endpoint(net::ip::address_v4::loopback(), bridge->port()));
  // The blank line that ends an HTTP header is left out, so the server keeps waiting for the rest
  // until its 200ms limit ends the handshake.
  net::write(silent, net::buffer(std::string("GET / HTTP/1.1\r\n")));  // and nothing more
  // Meanwhile the bridge serves others.
  Client c(bridge->port(), "/" + bridge->token());
  c.text(console_message(3));
  ASSERT_TRUE(sink->wait_for_event("preview://console"));
  // The silent client is disconnected by the bridge (well within the test's time-out).
  std::string rest;
  beast::error_code ec;
  net::read(silent, net::dynamic_buffer(rest), ec);
  // Both ways of ending count, since closing a socket can reach the peer as an orderly end or as a
  // reset.
  EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
  bridge->stop();
}

TEST_F(Bridge, MessageAboveTheLimitEndsOnlyItsConnection) {
  BridgeOptions options;
  options.max_message_bytes = 4096;
  auto bridge = start(std::move(options));
  Client big(bridge->port(), "/" + bridge->token());
  // 5000 characters plus the JSON around them exceed the 4096 limit; the 3000 sent by the second
  // client stay below it.
  big.text(R"({"type":"console","args":[")" + std::string(5000, 'x') + R"("]})");
  EXPECT_EQ(big.read_until_closed(), websocket::error::closed);
  // The client is told the reason through a proper close frame and is not simply cut off.
  EXPECT_EQ(big.ws().reason().code, websocket::close_code::too_big);

  Client c(bridge->port(), "/" + bridge->token());
  c.text(R"({"type":"console","args":[")" + std::string(3000, 'y') + R"("]})");
  ASSERT_TRUE(sink->wait_for_event("preview://console"));
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["args"][0].get<std::string>().size(), 3000u);
  bridge->stop();
}

TEST_F(Bridge, KeepsTheOrderOfEachConnection) {
  auto bridge = start();
  Client c(bridge->port(), "/" + bridge->token());
  for (int i = 0; i < 300; ++i) c.text(console_message(i));
  ASSERT_TRUE(sink->wait_for([](const auto& evs) { return evs.size() >= 300; }));
  auto args = console_args(*sink);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(args[static_cast<std::size_t>(i)], i);
  bridge->stop();
}

TEST_F(Bridge, ScreenshotThatCouldNotBeExportedGoesToTheOwner) {
  // Atomic because the callback may run on another thread than the test's. It is captured by
  // reference, so it is declared before the bridge.
  std::atomic<int> asked{0};
  BridgeOptions options;
  options.on_screenshot_export_failed = [&] { asked++; };
  auto bridge = start(std::move(options));
  Client c(bridge->port(), "/" + bridge->tools_token());
  c.text(R"({"type":"screenshot-result","data":null,"tainted":true})");
  c.text(R"({"type":"screenshot-result","data":null})");
  // Only the second message becomes an event. Messages of one connection are handled in order, so
  // once it is here the tainted one has been dealt with and asked can be read without waiting.
  ASSERT_TRUE(sink->wait_for_event("preview://screenshot-result"));
  EXPECT_EQ(asked.load(), 1);
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_TRUE(sink->events()[0].payload.is_null());
  bridge->stop();
}

TEST_F(Bridge, StopClosesThePortAndEveryConnectionPromptly) {
  auto bridge = start();
  Client c(bridge->port(), "/" + bridge->token());
  c.text(console_message(1));
  // Makes sure the connection is fully open and in use before stop is timed, so that stop really
  // has something to close.
  ASSERT_TRUE(sink->wait_for_event("preview://console"));
  std::uint16_t port = bridge->port();

  auto t0 = std::chrono::steady_clock::now();
  bridge->stop();
  auto took = std::chrono::steady_clock::now() - t0;
  // Nothing waits on a poll interval; the bound is loose for a loaded machine.
  EXPECT_LT(took, 150ms);
  EXPECT_FALSE(port_accepts(port));
  // The loop inside ends only on an error, so the result is bound to be true; the real check is
  // that the call returns, which it would not if the connection stayed open.
  EXPECT_TRUE(c.read_until_closed());
}

TEST_F(Bridge, ReleasedWithoutStopEndsByItself) {
  std::uint16_t port;
  {
    auto bridge = start();
    port = bridge->port();
  }
  // Dropping the last pointer may return before the port is closed, so the test polls for up to 5
  // seconds instead of checking once.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (port_accepts(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(port_accepts(port));
}

}  // namespace
