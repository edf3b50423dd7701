#include "terminal/terminal.hpp"

#include <signal.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/text/text.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "terminal/output_scan.hpp"

namespace talvu::terminal {

namespace {

constexpr std::string_view kTarget = "talvu::terminal";
constexpr pty::Size kInitialSize{24, 80};
constexpr std::size_t kReadSize = 4096;
// The most one "pty-output" event carries.
constexpr std::size_t kEventSize = 64 * 1024;

template <class F>
void emit_quietly(F&& f) {
  // An emit that fails is no reason to stop reading the terminal.
  try {
    f();
  } catch (...) {
  }
}

void report_ports(EventSink& sink, const std::string& id, PortScanner& ports, const std::string& text) {
  for (std::uint16_t port : ports.scan(text)) {
    std::string url = "http://localhost:" + std::to_string(port);
    log::info(kTarget, "Port detected in " + id + ": " + url);
    emit_quietly([&] {
      Json payload = Json::object();
      payload["id"] = id;
      payload["port"] = port;
      payload["url"] = std::move(url);
      sink.emit("port-detected", std::move(payload));
    });
  }
}

// One per session, detached: it owns its read descriptor, the decoder's carry and
// the seen-port set, and shares nothing with the commands but the stop signal and
// the output window.
void pty_reader_thread(std::string id, pty::Reader reader, std::shared_ptr<pty::ChildProcess> child,
                       std::shared_ptr<EventSink> sink, std::shared_ptr<OutputWindow> window) {
  std::vector<char> buf(kEventSize);
  pty::Utf8Decoder decoder;
  PortScanner ports;
  std::string text;
  pty::Reader::Outcome outcome = pty::Reader::Outcome::Stopped;
  while (window->wait_for_room()) {
    auto r = reader.read(buf.data(), kReadSize);
    outcome = r.outcome;
    if (outcome != pty::Reader::Outcome::Data) break;
    // A pseudo-terminal hands over at most a few kilobytes per read; whatever more
    // is already waiting goes into the same event, so a flood costs the page few
    // events while a lone keystroke's echo is sent at once.
    std::size_t size = r.size;
    while (size < buf.size()) {
      std::size_t more = reader.take_available(buf.data() + size, std::min(kReadSize, buf.size() - size));
      if (more == 0) break;
      size += more;
    }
    decoder.decode(std::string_view(buf.data(), size), text);
    if (text.empty()) continue;  // only the start of a character so far
    window->sent(text::utf16_length(text));
    // The scan needs the text after the event has taken it; scan a view first only
    // when the text might hold an address.
    if (text.find(':') != std::string::npos) {
      std::string copy = text;
      emit_quietly([&] { emit_pty_output(*sink, id, std::move(text)); });
      report_ports(*sink, id, ports, copy);
    } else {
      emit_quietly([&] { emit_pty_output(*sink, id, std::move(text)); });
    }
    text = std::string();
  }
  if (outcome == pty::Reader::Outcome::End) {
    if (std::string tail = decoder.finish(); !tail.empty())
      emit_quietly([&] { emit_pty_output(*sink, id, std::move(tail)); });
  }
  emit_quietly([&] { emit_pty_exit(*sink, id); });
  // Reap the child; after a hang-up this waits for it to act on the signal.
  child->wait();
}

}  // namespace

void PtyInstance::hang_up() {
  if (stop_) stop_->trigger();
  if (window_) window_->close();
  if (input_) input_->close();
  master_.close();
  if (child_) {
    child_->signal_group(SIGHUP);
    // As the kernel does on a hang-up: a stopped job must run to see the signal.
    child_->signal_group(SIGCONT);
  }
}

void emit_pty_output(EventSink& sink, const std::string& id, std::string text) {
  Json payload = Json::object();
  payload["data"] = std::move(text);
  payload["id"] = id;
  sink.emit("pty-output", std::move(payload));
}

void emit_pty_exit(EventSink& sink, const std::string& id) {
  Json payload = Json::object();
  payload["id"] = id;
  sink.emit("pty-exit", std::move(payload));
}

Result<std::string> spawn_terminal(TerminalState& state, std::shared_ptr<EventSink> sink, const SpawnRequest& request) {
  // The command line and the environment may carry secrets; the span names only
  // where and with which shell the terminal starts.
  log::Span span("spawn_terminal", {{"cwd", request.cwd ? log::quoted(*request.cwd) : "None"},
                                    {"shell", request.shell ? log::quoted(*request.shell) : "None"}});

  auto pair = pty::open_pty(kInitialSize);
  if (!pair.ok()) return err("Failed to open PTY: " + pair.error());
  auto stop = sys::StopSignal::create();
  if (!stop.ok()) return err("Failed to open PTY: " + stop.error());

  ResolvedProgram resolved = resolve_command(request.command.value_or(""), request.shell);
  for (const auto& [name, value] : request.env) {
    if (!pty::valid_env_name(name)) return err("Failed to spawn: invalid environment variable name " + log::quoted(name));
    if (value.find('\0') != std::string::npos)
      return err("Failed to spawn: the value of the environment variable " + name + " contains a NUL character");
  }
  // A folder that does not exist starts the shell at home; one with a NUL would be
  // cut short and start it somewhere else, so it is refused.
  if (request.cwd && request.cwd->find('\0') != std::string::npos)
    return err(std::string("Failed to spawn: the working folder contains a NUL character"));
  pty::Command cmd = describe_child(resolved, ChildKind::Terminal, request.cwd, request.env);

  auto child = pty::spawn_in_terminal(cmd, pair->child);
  if (!child.ok()) return err("Failed to spawn: " + child.error());
  pair->child.reset();  // the child holds the terminal side now

  // From here on the instance owns the child: any failure below hangs it up.
  auto window = std::make_shared<OutputWindow>();
  auto instance = std::make_unique<PtyInstance>(resolved.label, std::move(pair->master), *child, *stop, window);
  auto reader = instance->master().reader(*stop);
  if (!reader.ok()) return err("Failed to get reader: " + reader.error());
  auto writer = instance->master().duplicate();
  if (!writer.ok()) return err("Failed to get writer: " + writer.error());
  instance->set_input(pty::InputQueue::create(std::move(*writer), *stop));

  std::string id;
  {
    auto held = TRY(state.lock());
    id = "term-" + std::to_string(held->next_id);
    try {
      std::thread(pty_reader_thread, id, std::move(*reader), *child, std::move(sink), std::move(window)).detach();
    } catch (const std::exception& e) {
      return err(std::string("Failed to get reader: ") + e.what());
    }
    ++held->next_id;
    held->terminals[id] = std::move(instance);
  }
  log::info(kTarget, "Terminal spawned: " + id + " (" + resolved.label + ")");
  return id;
}

Status<> write_to_pty(TerminalState& state, const std::string& id, std::string_view data) {
  auto held = TRY(state.lock());
  auto it = held->terminals.find(id);
  if (it == held->terminals.end() || !it->second->input()) return {};
  return it->second->input()->write(data);
}

void acknowledge_pty_output(TerminalState& state, const std::string& id, std::size_t units) {
  auto locked = state.lock();
  if (!locked) return;
  auto& held = *locked;
  auto it = held->terminals.find(id);
  if (it == held->terminals.end()) return;
  it->second->window().acknowledge(units);
}

void resize_pty(TerminalState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  auto locked = state.lock();
  if (!locked) return;
  auto& held = *locked;
  auto it = held->terminals.find(id);
  if (it == held->terminals.end()) return;
  (void)it->second->master().resize(pty::Size{rows, cols});
}

void close_terminal(TerminalState& state, const std::string& id) {
  log::Span span("close_terminal", {{"id", log::quoted(id)}});
  {
    auto locked = state.lock();
    if (!locked) return;
    auto& held = *locked;
    // Dropping the instance hangs the child up.
    held->terminals.erase(id);
  }
  log::info(kTarget, "Terminal closed: " + id);
}

}  // namespace talvu::terminal
