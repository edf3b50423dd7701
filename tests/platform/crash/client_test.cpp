#include "platform/crash/client.hpp"

#include "loopback_server.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

namespace talvu::crash {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HttpRequest;
using testing::LoopbackServer;

// libcurl honours proxy variables; uploads to the loopback server must not leave the host.
const testing::ScopedEnv kNoProxyLower("no_proxy", "127.0.0.1,localhost,::1");
const testing::ScopedEnv kNoProxyUpper("NO_PROXY", "127.0.0.1,localhost,::1");

struct Envelope {
  json header;
  json item_header;
  json payload;
};

// Splits an upload into its three lines, checking the item length on the way.
Envelope parse_envelope(const std::string& body) {
  Envelope e;
  auto first = body.find('\n');
  auto second = body.find('\n', first + 1);
  EXPECT_NE(second, std::string::npos) << body;
  e.header = json::parse(body.substr(0, first));
  e.item_header = json::parse(body.substr(first + 1, second - first - 1));
  auto length = e.item_header.at("length").get<std::size_t>();
  EXPECT_EQ(body.size(), second + 1 + length + 1) << "item length must cover the payload exactly";
  e.payload = json::parse(body.substr(second + 1, length));
  return e;
}

// A port on which nothing listens: bound, then closed again.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Runs `fn` on another thread and reports whether it ended within the time given.
template <typename Fn>
bool finishes_within(std::chrono::milliseconds limit, Fn fn) {
  auto done = std::async(std::launch::async, std::move(fn));
  bool ok = done.wait_for(limit) == std::future_status::ready;
  if (!ok) ADD_FAILURE() << "call still running; the test will wait for it";
  return ok;
}

TEST(CrashDsn, ParsesEndpointsAndRefusesIncompleteOnes) {
  struct Case {
    const char* text;
    const char* url;  // null: invalid
    const char* key;
  };
  const Case cases[] = {
      {"https://abc@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/envelope/", "abc"},
      {"http://abc@127.0.0.1:9000/42", "http://127.0.0.1:9000/api/42/envelope/", "abc"},
      {"https://abc:secret@example.com/sub/dir/7", "https://example.com/sub/dir/api/7/envelope/", "abc"},
      {"http://k@[::1]:8080/5", "http://[::1]:8080/api/5/envelope/", "k"},
      {"", nullptr, nullptr},
      {"not a dsn", nullptr, nullptr},
      {"ftp://abc@example.com/42", nullptr, nullptr},
      {"https://example.com/42", nullptr, nullptr},
      {"https://@example.com/42", nullptr, nullptr},
      {"https://abc@/42", nullptr, nullptr},
      {"https://abc@example.com", nullptr, nullptr},
      {"https://abc@example.com/", nullptr, nullptr},
      {"https://abc@example.com:/42", nullptr, nullptr},
      {"https://abc@example.com:99999/42", nullptr, nullptr},
      {"https://abc@example.com:80x/42", nullptr, nullptr},
      {"https://abc@example.com/42?x=1", nullptr, nullptr},
      {" https://abc@example.com/42", nullptr, nullptr},
      {"https://a b@example.com/42", nullptr, nullptr},
      {"https://abc,sentry_key=x@example.com/42", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto dsn = Dsn::parse(c.text);
    if (!c.url) {
      EXPECT_FALSE(dsn.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(dsn.has_value()) << c.text;
    EXPECT_EQ(dsn->envelope_url(), c.url) << c.text;
    EXPECT_EQ(dsn->public_key, c.key) << c.text;
  }
}

TEST(CrashClient, ReleaseAndDefaultOptions) {
  EXPECT_EQ(release(), "talvu@0.5.5");
  EXPECT_EQ(&release(), &release());
  Options o;
  EXPECT_EQ(o.release, "talvu@0.5.5");
  EXPECT_EQ(o.environment, "production");
  EXPECT_FLOAT_EQ(o.traces_sample_rate, 0.2f);
  EXPECT_FLOAT_EQ(o.sample_rate, 1.0f);
  EXPECT_EQ(o.max_breadcrumbs, 100u);
}

TEST(CrashClient, WithoutValidEndpointIsSilentAndSendsNothing) {
  LoopbackServer server;
  std::string port = std::to_string(server.port());
  const std::string missing_key = "http://127.0.0.1:" + port + "/42";
  const std::string missing_project = "http://k@127.0.0.1:" + port + "/";
  const std::string bad_scheme = "gopher://k@127.0.0.1:" + port + "/42";
  const char* endpoints[] = {nullptr, "", "not a dsn", missing_key.c_str(), missing_project.c_str(), bad_scheme.c_str()};
  for (const char* endpoint : endpoints) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto client = Client::init(Options{}, endpoint);
    EXPECT_FALSE(client->enabled());
    EXPECT_EQ(Client::current(), client);
    client->forward(log::Level::Info, "talvu", "a breadcrumb");
    client->forward(log::Level::Error, "talvu", "an error");
    client->span_finished("read_dir", {{"path", "/tmp"}}, 1.0, 2.0);
    client->capture_panic("boom");
    EXPECT_TRUE(client->flush(1s));
    client.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << (endpoint ? endpoint : "(unset)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << (endpoint ? endpoint : "(unset)");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(CrashClient, ErrorLineIsSentWithTheBreadcrumbsBeforeIt) {
  LoopbackServer server;
  std::string dsn = server.dsn("pubkey1", "42");
  auto client = Client::init(Options{}, dsn.c_str());
  ASSERT_TRUE(client->enabled());

  for (int i = 0; i < 150; ++i) client->forward(log::Level::Info, "talvu::db", "info " + std::to_string(i));
  client->forward(log::Level::Debug, "talvu::db", "debug line");
  client->forward(log::Level::Trace, "talvu::db", "trace line");
  client->forward(log::Level::Warn, "talvu::git", "a warning");
  // A message may hold any bytes: a line break must not split the envelope and a byte
  // that is not UTF-8 must not lose the event.
  client->forward(log::Level::Error, "talvu::terminal", "disk \xff\nfull");
  ASSERT_TRUE(client->flush(10s));
  ASSERT_TRUE(server.wait_for_requests(1, 5s));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/42/envelope/");
  EXPECT_EQ(r.headers.at("x-sentry-auth"), "Sentry sentry_version=7, sentry_key=pubkey1, sentry_client=talvu/0.5.5");
  EXPECT_EQ(r.headers.at("content-type"), "application/x-sentry-envelope");

  Envelope e = parse_envelope(r.body);
  EXPECT_EQ(e.header["dsn"], dsn);
  EXPECT_EQ(e.item_header["type"], "event");
  const json& ev = e.payload;
  EXPECT_EQ(e.header["event_id"], ev["event_id"]);
  EXPECT_EQ(ev["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(ev["level"], "error");
  EXPECT_EQ(ev["logger"], "talvu::terminal");
  EXPECT_EQ(ev["message"]["formatted"], "disk \xEF\xBF\xBD\nfull");
  EXPECT_EQ(ev["release"], "talvu@0.5.5");
  EXPECT_EQ(ev["environment"], "production");

  const json& crumbs = ev["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "info 51");
  EXPECT_EQ(crumbs.front()["level"], "info");
  EXPECT_EQ(crumbs.front()["category"], "talvu::db");
  EXPECT_EQ(crumbs.back()["message"], "a warning");
  EXPECT_EQ(crumbs.back()["level"], "warning");
  for (const auto& c : crumbs) EXPECT_NE(c["message"], "debug line");
}

TEST(CrashClient, FinishedSpansBecomeTracesWhenSampled) {
  LoopbackServer server;
  std::string dsn = server.dsn();
  for (float rate : {0.0f, 1.0f}) {
    Options o;
    o.traces_sample_rate = rate;
    auto client = Client::init(o, dsn.c_str());
    client->span_finished("read_file", {{"path", "\"/tmp/a\""}, {"connection_id", "None"}}, 100.0, 100.25);
    ASSERT_TRUE(client->flush(10s));
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "only the span sampled at rate 1 is sent";
  Envelope e = parse_envelope(requests[0].body);
  EXPECT_EQ(e.item_header["type"], "transaction");
  EXPECT_EQ(e.payload["type"], "transaction");
  EXPECT_EQ(e.payload["transaction"], "read_file");
  EXPECT_DOUBLE_EQ(e.payload["start_timestamp"].get<double>(), 100.0);
  EXPECT_DOUBLE_EQ(e.payload["timestamp"].get<double>(), 100.25);
  EXPECT_EQ(e.payload["release"], "talvu@0.5.5");
  const json& trace = e.payload["contexts"]["trace"];
  EXPECT_EQ(trace["op"], "read_file");
  EXPECT_EQ(trace["trace_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(trace["span_id"].get<std::string>().size(), 16u);
  EXPECT_EQ(trace["data"]["path"], "\"/tmp/a\"");
}

TEST(CrashClient, PanicIsSentAsFatalAndWaitedFor) {
  LoopbackServer server;
  std::string dsn = server.dsn();
  auto client = Client::init(Options{}, dsn.c_str());
  client->forward(log::Level::Info, "talvu", "Talvu starting v0.5.5");
  client->capture_panic("Failed to initialize database: \"Cannot find config directory\"", 10s);
  // capture_panic waits for the upload itself: no flush here.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  Envelope e = parse_envelope(requests[0].body);
  EXPECT_EQ(e.payload["level"], "fatal");
  EXPECT_EQ(e.payload["exception"]["values"][0]["value"],
            "Failed to initialize database: \"Cannot find config directory\"");
  EXPECT_EQ(e.payload["breadcrumbs"]["values"].size(), 1u);
}

TEST(CrashClient, FullQueueDropsInsteadOfBlocking) {
  LoopbackServer server(LoopbackServer::Mode::Hold);
  std::string dsn = server.dsn();
  Options o;
  o.queue_capacity = 4;
  auto client = Client::init(o, dsn.c_str());
  client->forward(log::Level::Error, "talvu", "first");
  ASSERT_TRUE(server.wait_for_requests(1, 10s)) << "the first upload is held by the server";

  constexpr int kMore = 50;
  EXPECT_TRUE(finishes_within(10s, [&] {
    for (int i = 0; i < kMore; ++i) client->forward(log::Level::Error, "talvu", "error " + std::to_string(i));
  }));
  EXPECT_EQ(client->dropped(), static_cast<std::size_t>(kMore) - o.queue_capacity);

  server.release();
  ASSERT_TRUE(client->flush(20s));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1 + o.queue_capacity);
  // The queue keeps the oldest envelopes it accepted.
  EXPECT_EQ(parse_envelope(requests[1].body).payload["message"]["formatted"], "error 0");
  EXPECT_EQ(parse_envelope(requests.back().body).payload["message"]["formatted"], "error 3");
}

TEST(CrashClient, UnreachableOrSilentEndpointNeverHangsTheProgram) {
  // Nothing listens: every upload fails at once and is given up.
  {
    std::string dsn = "http://k@127.0.0.1:" + std::to_string(closed_port()) + "/42";
    auto client = Client::init(Options{}, dsn.c_str());
    ASSERT_TRUE(client->enabled());
    for (int i = 0; i < 10; ++i) client->forward(log::Level::Error, "talvu", "lost");
    EXPECT_TRUE(client->flush(20s));
    client->capture_panic("still fine", 5s);
  }
  // The endpoint takes the upload and never answers: ending the client cuts it off
  // long before the upload timeout.
  {
    LoopbackServer server(LoopbackServer::Mode::Hold);
    std::string dsn = server.dsn();
    Options o;
    o.upload_timeout = 10min;
    auto client = Client::init(o, dsn.c_str());
    client->forward(log::Level::Error, "talvu", "held");
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    EXPECT_FALSE(client->flush(50ms));
    EXPECT_TRUE(finishes_within(10s, [&] {
      client->capture_panic("bounded wait", 100ms);
      client.reset();
      Client::init(Options{}, nullptr);  // drops the process-wide reference too
    }));
  }
}

}  // namespace
}  // namespace talvu::crash

namespace talvu::crash {
namespace {

using namespace std::chrono_literals;

// The hooks are process-wide, so they are installed only in the child a death test
// forks; the child reports to the server of the parent.
TEST(CrashClientDeathTest, UncaughtExceptionIsReportedAsFatalWhenEnabled) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::LoopbackServer server;
  std::string dsn = server.dsn();
  EXPECT_DEATH(
      {
        auto client = Client::init(Options{}, dsn.c_str());
        client->install_crash_hooks();
        std::thread([] { throw std::runtime_error("boom in a worker"); }).join();
      },
      "boom in a worker");
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  auto body = server.requests()[0].body;
  EXPECT_NE(body.find(R"("level":"fatal")"), std::string::npos) << body;
  EXPECT_NE(body.find("uncaught exception: boom in a worker"), std::string::npos) << body;
}

TEST(CrashClientDeathTest, FatalSignalIsReportedWhenEnabled) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::LoopbackServer server;
  std::string dsn = server.dsn();
  EXPECT_EXIT(
      {
        auto client = Client::init(Options{}, dsn.c_str());
        client->install_crash_hooks();
        std::raise(SIGILL);
      },
      ::testing::KilledBySignal(SIGILL), "");
  ASSERT_TRUE(server.wait_for_requests(1, 10s));
  auto body = server.requests()[0].body;
  EXPECT_NE(body.find(R"("level":"fatal")"), std::string::npos) << body;
  EXPECT_NE(body.find("fatal signal " + std::to_string(SIGILL)), std::string::npos) << body;
}

TEST(CrashClient, DisabledInstallsNoHooks) {
  auto client = Client::init(Options{}, nullptr);
  std::terminate_handler before = std::get_terminate();
  struct sigaction old_segv {};
  sigaction(SIGSEGV, nullptr, &old_segv);
  client->install_crash_hooks();
  EXPECT_EQ(std::get_terminate(), before);
  struct sigaction now_segv {};
  sigaction(SIGSEGV, nullptr, &now_segv);
  EXPECT_EQ(now_segv.sa_handler, old_segv.sa_handler);
}

}  // namespace
}  // namespace talvu::crash
