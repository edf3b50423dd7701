#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "academy/state.hpp"
#include "app/commands.hpp"
#include "app/setup.hpp"
#include "app/splash_screen.hpp"
#include "app/stand_in.hpp"
#include "chat/chat.hpp"
#include "config/app_config.hpp"
#include "config/app_icon.hpp"
#include "config/page_server.hpp"
#include "core/dispatcher.hpp"
#include "core/state.hpp"
#include "db/store.hpp"
#include "devserver/state.hpp"
#include "filesystem/watcher_state.hpp"
#include "platform/async/runtime.hpp"
#include "platform/crash/client.hpp"
#include "platform/log/log.hpp"
#include "platform/system/error.hpp"
#include "platform/webview/addons.hpp"
#include "platform/webview/addons_system.hpp"
#include "platform/webview/bridge_script.hpp"
#include "platform/webview/engine_settings.hpp"
#include "platform/webview/shell.hpp"
#include "platform/webview/startup_trace.hpp"
#include "preview/preview_state.hpp"
#include "ssh/forwards.hpp"
#include "ssh/manager.hpp"
#include "ssh/terminals.hpp"
#include "terminal/terminal_state.hpp"

namespace talvu::app {

namespace {

constexpr const char* kTarget = "talvu";

// A start-up failure: the message goes to standard error and, when enabled, to the
// crash-report client; the process ends with status 101 before any window exists.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (auto client = crash::Client::current(); client && client->enabled()) client->capture_panic(message);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

// Every shared state object the commands reach, created once in this order and kept
// for the life of the process.
void create_state(AppState& s, std::shared_ptr<db::DbState> db) {
  s.provide(std::make_shared<terminal::TerminalState>());
  s.provide(std::move(db));
  s.provide(std::make_shared<filesystem::WatcherState>());
  s.provide(std::make_shared<academy::AcademyState>());
  s.provide(std::make_shared<preview::PreviewState>());
  s.provide(devserver::new_server_state());
  s.provide(ssh::new_ssh_state());
  s.provide(ssh::new_ssh_terminal_state());
  s.provide(ssh::new_port_forward_state());
  s.provide(std::make_shared<chat::ChatStateInner>());
}

// Builds the application context on a thread of its own with an 8 MiB stack; a
// failure there ends the process.
config::AppContext build_context_on_thread() {
  struct Job {
    std::optional<config::AppContext> context;
    std::string failure;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->context = config::build_context(config::embedded_assets());
        } catch (const std::exception& e) {
          j->failure = e.what();
        } catch (...) {
          j->failure = "unknown error";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + sys::error_message(rc));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("The generated application context panicked during creation: " + job.failure);
  return std::move(*job.context);
}

std::vector<webview::WindowSpec> window_specs(const config::AppContext& ctx) {
  std::vector<webview::WindowSpec> out;
  for (const auto& w : ctx.windows) {
    webview::WindowSpec s;
    s.label = w.label;
    std::string page = w.page.starts_with('/') ? w.page : "/" + w.page;
    s.url = std::string(config::kAppOrigin) + page;
    s.title = w.title;
    s.width = w.width;
    s.height = w.height;
    s.min_width = w.min_width;
    s.min_height = w.min_height;
    s.center = w.center;
    s.resizable = w.resizable;
    s.visible = w.visible;
    s.decorations = w.decorations;
    s.always_on_top = w.always_on_top;
    s.background_rgba = w.background_rgba;
    // The splash is drawn here rather than by its page: it shows the moment its
    // window maps, and the main page's web process is the only one that starts.
    if (w.label == "splash") s.paint = paint_splash;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

int run(int argc, char** argv) {
  webview::startup_trace::mark("run");
  webview::engine_settings::prepare_environment();
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  // Kept for as long as run runs; disabled unless SENTRY_DSN names an endpoint.
  std::shared_ptr<crash::Client> crash_client = crash::Client::init_from_env();
  crash_client->install_crash_hooks();
  std::shared_ptr<log::Forwarder> forwarder;
  if (crash_client->enabled()) forwarder = crash_client;
  if (!log::init(log::config_from_env(forwarder))) fatal("failed to set global default subscriber");
  log::info(kTarget, std::string("Talvu starting v") + config::kPackageVersion);

  // Opening the database (migrations included) runs beside GTK's start and the
  // windows' creation; the first command that needs it comes from a page that
  // cannot exist before the dispatcher below.
  std::shared_future<Result<std::shared_ptr<db::DbState>>> db_opening = std::async(std::launch::async, [] {
    auto db = db::init();
    webview::startup_trace::mark("database-open");
    return db;
  });
  // The window icons are drawn sample by sample at seven sizes, off the main thread.
  // The small ones, which a window list or task bar shows, take a few milliseconds
  // and are waited for before the first window (the splash) maps: a window that
  // shows without an icon keeps a blank one in the task bar for as long as it is
  // open. The large ones follow whenever they are ready.
  std::promise<std::vector<webview::IconImage>> small_icons_drawn;
  std::future<std::vector<webview::IconImage>> small_icons = small_icons_drawn.get_future();
  std::thread([drawn = std::move(small_icons_drawn)]() mutable {
    std::vector<webview::IconImage> icons;
    for (int size : config::kWindowIconSizes)
      if (size <= config::kWindowListIconSize) icons.push_back({size, config::app_icon_rgba(size)});
    drawn.set_value(icons);
    for (int size : config::kWindowIconSizes)
      if (size > config::kWindowListIconSize) icons.push_back({size, config::app_icon_rgba(size)});
    webview::startup_trace::mark("icons-drawn");
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::vector<webview::IconImage>> icons(static_cast<std::vector<webview::IconImage>*>(p));
          webview::Shell::set_window_icons(*icons);
          return G_SOURCE_REMOVE;
        },
        new std::vector<webview::IconImage>(std::move(icons)));
  }).detach();

  CommandTable table = build_command_table();
  if (auto complete = table.complete(); !complete.ok()) fatal("Failed to build the command table: " + complete.error());
  config::AppContext context = build_context_on_thread();
  webview::startup_trace::mark("context-built");

  if (!webview::Shell::init_toolkit(&argc, &argv)) {
    // A database that cannot be opened is the failure reported, as when it was
    // opened before the toolkit.
    if (const auto& db = db_opening.get(); !db.ok()) fatal("Failed to initialize database: " + log::quoted(db.error()));
    fatal("Failed to run the application: cannot open display");
  }
  webview::startup_trace::mark("gtk-initialised");

  std::unique_ptr<Dispatcher> dispatcher;
  webview::ShellConfig shell_config;
  shell_config.scheme = config::kAppScheme;
  shell_config.origin = config::kAppOrigin;
  shell_config.app_name = "talvu";
  shell_config.product_name = context.product_name;
  shell_config.app_version = context.version;
  shell_config.windows = window_specs(context);
  shell_config.icons = small_icons.get();
  shell_config.automation = automation;
  shell_config.serve = [&context](std::string_view uri) {
    config::PageResponse p = config::serve_page(context, uri);
    return webview::SchemeResponse{p.status, std::move(p.headers), std::move(p.body)};
  };
  shell_config.permit = [&context](std::string_view op, std::string_view label, bool local) {
    return context.permissions.allows(op, label, local);
  };
  shell_config.invoke = [&dispatcher](Invocation inv, Caller caller, Dispatcher::ReplyFn reply) {
    return dispatcher->invoke(std::move(inv), caller, std::move(reply));
  };
  webview::Shell* shell_ptr = nullptr;
  shell_config.setup = [&shell_ptr, &context] { setup_app(*shell_ptr, context); };
  shell_config.fatal = [](const std::string& message) { fatal(message); };

  webview::Shell shell(std::move(shell_config));
  shell_ptr = &shell;
  shell.set_arguments(std::vector<std::string>(argv, argv + argc));
  std::error_code exe_error;
  shell.set_executable(std::filesystem::read_symlink("/proc/self/exe", exe_error).string());
  shell.add_page_script(webview::kDragRegionScript);
  shell.add_page_script(webview::kOpenLinksScript);
#ifdef TALVU_STAND_IN_SETTINGS
  {
    auto port_from = [](const char* var) -> std::optional<unsigned> {
      const char* text = std::getenv(var);
      if (text == nullptr) return std::nullopt;
      auto port = stand_in_port(text);
      if (!port) log::warn(kTarget, std::string(var) + " is not a port number; the page uses its built-in one");
      return port;
    };
    if (auto script = stand_in_settings_script(port_from(kAuthStandInPortVar), port_from(kAcademyStandInPortVar)))
      shell.add_page_script(std::move(*script));
  }
#endif
  // The main page's web process starts now and loads its libraries while the rest
  // is set up; it is what the first screen waits for.
  shell.start_pages();
  // The shell, dialog and key-value store add-ons, in that order.
  webview::register_window_addons(shell);
  webview::register_app_addons(shell, context.product_name, context.version, context.identifier);
  webview::register_system_addons(shell);
  webview::register_store_addons(shell, std::filesystem::path(g_get_user_data_dir()) / context.identifier);
  const auto& db = db_opening.get();
  if (!db.ok()) fatal("Failed to initialize database: " + log::quoted(db.error()));
  AppState state;
  create_state(state, db.value());
  dispatcher = std::make_unique<Dispatcher>(
      table, CommandContext{state, shell},
      [](std::function<void()> task) { async::Runtime::instance().spawn(std::move(task)); },
      [](std::function<void()> task) { async::Runtime::instance().spawn_waiting(std::move(task)); });

  webview::startup_trace::mark("shell-configured");
  int code = shell.run();
  // No exit processing: state objects are not released and nothing is flushed.
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace talvu::app
