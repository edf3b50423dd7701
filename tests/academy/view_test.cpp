// The academy view in a real shell window under a virtual display, showing pages of a
// loopback site (the allow-list itself is tested as a pure function; here the view is
// opened through the part of the command that runs after the origin check).

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "academy/manager.hpp"
#include "academy/origins.hpp"
#include "core/state.hpp"
#include "platform/pty/process.hpp"
#include "platform/webview/shell.hpp"
#include "recording_sink.hpp"
#include "temp_dir.hpp"

namespace talvu::academy {
namespace {

using namespace std::chrono_literals;

// Runs the GTK loop on this thread and `body` on a worker that reaches the main
// thread through on_main().
class Host {
 public:
  static void run(const std::function<void(Host&)>& body) {
    static bool ready = [] {
      setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
      int argc = 0;
      char** argv = nullptr;
      return webview::Shell::init_toolkit(&argc, &argv);
    }();
    ASSERT_TRUE(ready) << "no display";
    webview::ShellConfig cfg;
    cfg.scheme = "talvuapp";
    cfg.origin = "talvuapp://localhost";
    cfg.app_name = "talvu-test";
    cfg.product_name = "Talvu";
    cfg.windows.push_back(
        {.label = "main", .url = "talvuapp://localhost/index.html", .title = "test", .width = 1000, .height = 700});
    cfg.serve = [](std::string_view) {
      return webview::SchemeResponse{200, {{"Content-Type", "text/html"}}, "<!doctype html><title>app</title>"};
    };
    cfg.permit = [](std::string_view, std::string_view, bool) { return false; };
    cfg.invoke = [](Invocation, Caller, Dispatcher::ReplyFn reply) {
      reply(err(std::string("no commands here")));
      return Handled::Yes;
    };
    Host host;
    std::thread worker;
    cfg.setup = [&] {
      worker = std::thread([&] {
        body(host);
        webview::Shell::run_on_main([&] { host.shell->close_window("main"); });
      });
    };
    webview::Shell shell(cfg);
    host.shell = &shell;
    shell.run();
    worker.join();
  }

  template <class F>
  auto on_main(F&& fn) -> decltype(fn()) {
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
    auto future = task->get_future();
    webview::Shell::run_on_main([task] { (*task)(); });
    return future.get();
  }

  // The string value of `script` in the view's page.
  std::string eval(WebKitWebView* view, const std::string& script) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    webview::Shell::run_on_main([view, script, promise] {
      auto* p = new std::shared_ptr<std::promise<std::string>>(promise);
      webkit_web_view_evaluate_javascript(
          view, script.c_str(), -1, nullptr, nullptr, nullptr,
          [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* p = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &error);
            std::string out = "<error>";
            if (v) {
              char* s = jsc_value_to_string(v);
              out = s;
              g_free(s);
              g_object_unref(v);
            } else if (error) {
              out = std::string("<error: ") + error->message + ">";
              g_error_free(error);
            }
            (*p)->set_value(out);
            delete p;
          },
          p);
    });
    return future.wait_for(10s) == std::future_status::ready ? future.get() : "<timeout>";
  }

  webview::Shell* shell = nullptr;
};

// A loopback site: python's HTTP server over a folder of pages.
class Site {
 public:
  explicit Site(const std::map<std::string, std::string>& pages) {
    for (const auto& [name, body] : pages) std::ofstream(dir_ / name) << body;
    port_ = free_port();
    pty::Command cmd;
    cmd.program = "python3";
    cmd.args = {"-m", "http.server", "--bind", "127.0.0.1", "--directory", dir_.path().string(), std::to_string(port_)};
    cmd.env = pty::Environment::inherited();
    auto child = pty::spawn_with_pipes(cmd);
    if (!child.ok()) return;
    server_ = child->process;
    // Kept open: the server logs every request, and a closed pipe would fail it.
    out_ = std::move(child->out);
    err_ = std::move(child->err);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && !accepting()) std::this_thread::sleep_for(20ms);
  }
  ~Site() {
    if (server_) {
      server_->signal_group(SIGTERM);
      pty::end_child(*server_, 2s);
    }
  }
  std::string url(const std::string& page) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + page; }

 private:
  static std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool accepting() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  testing::TempDir dir_;
  std::uint16_t port_ = 0;
  std::shared_ptr<pty::ChildProcess> server_;
  sys::Fd out_, err_;
};

struct Placement {
  int x, y, width, height;
  bool visible;
  bool operator==(const Placement&) const = default;
};

// The web view behind the interface the academy holds, for looking at it directly.
WebKitWebView* web_view_of(const std::shared_ptr<ChildView>& view) {
  return std::dynamic_pointer_cast<webview::ChildView>(view)->raw();
}

Placement placement_of(Host& host, const std::shared_ptr<ChildView>& view) {
  return host.on_main([&] {
    GtkWidget* w = GTK_WIDGET(web_view_of(view));
    int width = 0, height = 0;
    gtk_widget_get_size_request(w, &width, &height);
    return Placement{gtk_widget_get_margin_start(w), gtk_widget_get_margin_top(w), width, height,
                     static_cast<bool>(gtk_widget_get_visible(w))};
  });
}

const char* kPageOne =
    "<!doctype html><title>one</title><a id=next href=two.html>next</a><script>"
    "document.title = 'one:' + (window.__talvu_academy === true) + ':' + (window.__session === true);</script>";
const char* kPageTwo = "<!doctype html><title>two</title>";

TEST(AcademyView, OpensLoadsFollowsResizesAndCloses) {
  Site site({{"one.html", kPageOne}, {"two.html", kPageTwo}});
  Host::run([&](Host& host) {
    AcademyState state;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto loads = [&] { return sink->named("academy-page-loaded").size(); };
    auto count = [](const std::vector<testing::RecordedEvent>& evs) {
      std::size_t n = 0;
      for (const auto& e : evs) n += e.name == "academy-page-loaded";
      return n;
    };
    auto wait_loads = [&](std::size_t n) {
      return sink->wait_for([&](const auto& evs) { return count(evs) >= n; }, 20s) && loads() == n;
    };
    auto view_of = [&] {
      auto g = state.lock();
      return g.ok() ? (*g)->view : nullptr;
    };
    auto uri = [&] { return host.on_main([&] { return view_of()->uri().value_or(""); }); };

    // Creating: the view covers the rectangle and each finished page is announced.
    auto opened = host.on_main([&] {
      return open_checked(state, *host.shell, sink, site.url("one.html"), {10, 40, 400, 300},
                          std::string("window.__session = true;"), allowed_hosts());
    });
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(wait_loads(1));
    EXPECT_TRUE(sink->named("academy-page-loaded")[0].payload.is_null());
    auto view = view_of();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->label(), "academy");
    EXPECT_EQ(placement_of(host, view), (Placement{10, 40, 400, 300, true}));
    // The page is marked, but a loopback page is no page of the maker's site, so the
    // session script did not run there.
    EXPECT_EQ(host.eval(web_view_of(view), "document.title"), "one:true:false");

    // The guard the init script uses, evaluated in the page with stand-in locations.
    const std::string check = "(" + origin_check_js() + ")";
    const std::pair<std::string, std::string> guard_cases[] = {
        {R"({protocol: "https:", hostname: "talvu.dev"})", "true"},
        {R"({protocol: "https:", hostname: "www.talvu.dev"})", "true"},
        {R"({protocol: "https:", hostname: "a.b.talvu.dev"})", "true"},
        {R"({protocol: "http:", hostname: "talvu.dev"})", "false"},
        {R"({protocol: "https:", hostname: "eviltalvu.dev"})", "false"},
        {R"({protocol: "https:", hostname: "talvu.dev.evil.com"})", "false"},
        {R"({protocol: "https:", hostname: ".talvu.dev"})", "true"},
        {R"({protocol: "https:", hostname: ""})", "false"},
    };
    for (const auto& [location, expected] : guard_cases)
      EXPECT_EQ(host.eval(web_view_of(view), check + "(" + location + R"(, ["talvu.dev", "www.talvu.dev"]))"), expected)
          << location;

    // Links are followed and announced; a page's own script is run by execute_js.
    ASSERT_TRUE(host.on_main([&] { return execute_js(state, "document.getElementById('next').click()"); }).ok());
    ASSERT_TRUE(wait_loads(2));
    EXPECT_EQ(uri(), site.url("two.html"));

    // Reload loads the current address again, without the allow-list.
    ASSERT_TRUE(host.on_main([&] { return reload(state); }).ok());
    ASSERT_TRUE(wait_loads(3));
    EXPECT_EQ(uri(), site.url("two.html"));

    // Resize: parked off the window, then placed again.
    ASSERT_TRUE(host.on_main([&] { return resize(state, {-9999, -9999, 0, 0}); }).ok());
    EXPECT_FALSE(placement_of(host, view).visible);
    ASSERT_TRUE(host.on_main([&] { return resize(state, {20, 50, 500, 200}); }).ok());
    EXPECT_EQ(placement_of(host, view), (Placement{20, 50, 500, 200, true}));

    // A refused address leaves the view on its page.
    auto blocked = host.on_main([&] {
      return navigate(state, *host.shell, sink, site.url("one.html"), {0, 0, 10, 10}, std::nullopt);
    });
    EXPECT_EQ(blocked.error(), "Navigation blocked: " + site.url("one.html") + " is not an allowed origin");
    EXPECT_EQ(uri(), site.url("two.html"));

    // With a view, navigating only loads: place and init script stay.
    ASSERT_TRUE(host.on_main([&] {
                  return open_checked(state, *host.shell, sink, site.url("one.html"), {0, 0, 10, 10},
                                      std::string("window.__other = true;"), allowed_hosts());
                }).ok());
    ASSERT_TRUE(wait_loads(4));
    EXPECT_EQ(view_of(), view);
    EXPECT_EQ(placement_of(host, view), (Placement{20, 50, 500, 200, true}));
    EXPECT_EQ(host.eval(web_view_of(view), "String(window.__other)"), "undefined");

    // Destroy removes the view; then every command but navigate does nothing.
    ASSERT_TRUE(host.on_main([&] { return destroy(state); }).ok());
    EXPECT_EQ(view_of(), nullptr);
    EXPECT_TRUE(view->closed());
    EXPECT_TRUE(host.on_main([&] { return destroy(state); }).ok());
    EXPECT_TRUE(host.on_main([&] { return reload(state); }).ok());
    EXPECT_TRUE(host.on_main([&] { return resize(state, {1, 2, 3, 4}); }).ok());
    EXPECT_TRUE(host.on_main([&] { return execute_js(state, "1"); }).ok());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(loads(), 4u);
  });
}

// The app's own pages are never shown in a child view, whichever way the address comes.
TEST(AcademyView, NeverShowsTheAppsOwnScheme) {
  Site site(std::map<std::string, std::string>{{"one.html", kPageOne}});
  Host::run([&](Host& host) {
    AcademyState state;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto loads = [&] { return sink->named("academy-page-loaded").size(); };

    auto direct = host.on_main([&] {
      return open_checked(state, *host.shell, sink, "talvuapp://localhost/index.html", {0, 0, 300, 200}, std::nullopt,
                          allowed_hosts());
    });
    EXPECT_FALSE(direct.ok());
    EXPECT_FALSE((*state.lock())->view);

    ASSERT_TRUE(host.on_main([&] {
                  return open_checked(state, *host.shell, sink, site.url("one.html"), {0, 0, 300, 200}, std::nullopt,
                                      allowed_hosts());
                }).ok());
    ASSERT_TRUE(sink->wait_for_event("academy-page-loaded", 20s));
    auto view = (*state.lock())->view;
    for (const char* target : {"talvuapp://localhost/index.html", "TALVUAPP://localhost/index.html",
                               " talvuapp://localhost/index.html"}) {
      // Asked natively...
      auto r = host.on_main([&] { return view->navigate(target); });
      // ...and by the page itself.
      host.on_main([&] {
        view->evaluate(std::string("location.href = ") + dump_json(json(target)));
        return 0;
      });
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(host.on_main([&] { return view->uri().value_or(""); }), site.url("one.html")) << target;
      EXPECT_EQ(host.eval(web_view_of(view), "document.title"), "one:true:false") << target;
      if (std::string_view(target).starts_with("talvuapp:")) EXPECT_FALSE(r.ok()) << target;
    }
    EXPECT_EQ(loads(), 1u);
    ASSERT_TRUE(host.on_main([&] { return destroy(state); }).ok());
  });
}

}  // namespace
}  // namespace talvu::academy
