/*
 * Runs a test body against a live web view shell and serves canned HTTP pages for it.
 * GuiHost::run() keeps the calling thread in the shell's loop while a worker executes the body;
 * the worker then asks the main thread to close the window, and is joined after the loop returns.
 * TestSite binds in its constructor, accepts connections on its own io_context thread and hands
 * them to SiteSession objects, which read one request, answer it and shut down sending. Sessions
 * refer to the site's route table without copying it.
 */
#include "gui_host.hpp"

#include <cstdlib>

namespace talvu::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

void GuiHost::run(const std::function<void(GuiHost&)>& body) {
  // A static initialiser runs once per process, so the toolkit is set up by the first test and
  // reused by later ones.
  static bool initialised = [] {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    int argc = 0;
    char** argv = nullptr;
    return webview::Shell::init_toolkit(&argc, &argv);
  }();
  if (!initialised) std::abort();

  webview::ShellConfig cfg;
  cfg.scheme = "talvuapp";
  cfg.origin = "talvuapp://localhost";
  cfg.app_name = "talvu-test";
  cfg.product_name = "Talvu";
  cfg.windows.push_back({.label = "main", .url = "talvuapp://localhost/index.html", .title = "test", .width = 1000,
                         .height = 700});
  cfg.serve = [](std::string_view) {
    return webview::SchemeResponse{200, {{"Content-Type", "text/html"}}, "<!doctype html><title>t</title>"};
  };
  cfg.permit = [](std::string_view, std::string_view, bool) { return false; };
  cfg.invoke = [](Invocation, Caller, Dispatcher::ReplyFn reply) {
    reply(err(std::string("no commands here")));
    return Handled::Yes;
  };
  GuiHost host;
  std::thread worker;
  cfg.setup = [&] {
    worker = std::thread([&] {
      body(host);
      webview::Shell::run_on_main([&] { host.shell_->close_window("main"); });
    });
  };
  webview::Shell shell(cfg);
  host.shell_ = &shell;
  shell.run();
  worker.join();
}

namespace {

class SiteSession : public std::enable_shared_from_this<SiteSession> {
 public:
  SiteSession(tcp::socket s, const std::map<std::string, SiteResponse>& routes)
      : stream_(std::move(s)), routes_(routes) {}
  void start() {
    // The captured shared pointer keeps the session alive while the read is pending; nothing else
    // owns it.
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->answer();
    });
  }

 private:
  void answer() {
    std::string target(request_.target());
    // The query is dropped before the lookup, so "/api/ok?abort" gets the "/api/ok" response and
    // tests can tag requests freely.
    if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
    auto it = routes_.find(target);
    SiteResponse r = it != routes_.end() ? it->second : SiteResponse{404, "text/plain", "nope"};
    response_.result(r.status);
    response_.version(request_.version());
    response_.set(http::field::content_type, r.content_type);
    response_.set(http::field::cache_control, "no-store");
    response_.keep_alive(false);
    response_.body() = r.body;
    response_.prepare_payload();
    http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code, std::size_t) {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    });
  }

  beast::tcp_stream stream_;
  const std::map<std::string, SiteResponse>& routes_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

}  // namespace

TestSite::TestSite(std::map<std::string, SiteResponse> routes) : routes_(std::move(routes)) {
  // Port 0 lets the system pick a free port, read back below.
  tcp::endpoint ep(net::ip::address_v4::loopback(), 0);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  // An accept must be pending before the thread starts, or run() would find no work and return at
  // once.
  accept();
  thread_ = std::thread([this] { ioc_.run(); });
}

void TestSite::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
    if (ec) return;
    std::make_shared<SiteSession>(std::move(s), routes_)->start();
    accept();
  });
}

TestSite::~TestSite() {
  ioc_.stop();
  thread_.join();
}

}  // namespace talvu::testing
