#pragma once

// A shell with one main window for tests that need real web views: the GTK loop
// runs on the test's thread, the test body on a worker thread that reaches the main
// thread through on_main(). Also a small HTTP site on the loopback interface.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/webview/shell.hpp"

namespace talvu::testing {

class GuiHost {
 public:
  // Runs `body` with a fresh shell whose main window shows an empty page of the app.
  static void run(const std::function<void(GuiHost&)>& body);

  webview::Shell& shell() { return *shell_; }

  // Runs `fn` on the main thread and waits for its result.
  template <class F>
  auto on_main(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto future = task->get_future();
    webview::Shell::run_on_main([task] { (*task)(); });
    return future.get();
  }

 private:
  webview::Shell* shell_ = nullptr;
};

struct SiteResponse {
  unsigned status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
};

// Serves fixed responses by path on 127.0.0.1 from its own thread; unknown paths
// get 404.
class TestSite {
 public:
  explicit TestSite(std::map<std::string, SiteResponse> routes);
  ~TestSite();
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void accept();
  boost::asio::io_context ioc_{1};
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  std::map<std::string, SiteResponse> routes_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace talvu::testing
