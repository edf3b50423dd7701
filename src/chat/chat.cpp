#include "chat/chat.hpp"

#include <re2/re2.h>
#include <signal.h>

#include <array>
#include <exception>

#include "platform/log/log.hpp"
#include "platform/pty/utf8_decoder.hpp"
#include "terminal/output_scan.hpp"
#include "terminal/resolve.hpp"

namespace talvu::chat {

namespace {

constexpr std::string_view kTarget = "talvu::chat";
constexpr pty::Size kRunSize{24, 120};

void emit_chunk(EventSink& sink, const std::string& provider, std::string content) {
  try {
    Json payload = Json::object();
    payload["content"] = std::move(content);
    payload["provider"] = provider;
    sink.emit("chat-chunk", std::move(payload));
  } catch (...) {
  }
}

void emit_done(EventSink& sink, const std::string& provider) {
  try {
    Json payload = Json::object();
    payload["provider"] = provider;
    sink.emit("chat-done", std::move(payload));
  } catch (...) {
  }
}

// The reader of one run. A character split between two reads is joined; an escape
// sequence split between two reads is not (each read is cleaned by itself).
void chat_reader_thread(std::string provider, pty::Reader reader, std::unique_ptr<re2::RE2> escapes,
                        std::shared_ptr<pty::ChildProcess> child, std::shared_ptr<sys::StopSignal> stop,
                        std::shared_ptr<EventSink> sink) {
  std::array<char, 4096> buf;
  pty::Utf8Decoder decoder;
  std::string text;
  pty::Reader::Outcome outcome;
  while (true) {
    auto r = reader.read(buf.data(), buf.size());
    outcome = r.outcome;
    if (outcome != pty::Reader::Outcome::Data) break;
    decoder.decode(std::string_view(buf.data(), r.size), text);
    // White space alone is still part of the answer.
    if (std::string content = terminal::strip_escapes(text, *escapes); !content.empty())
      emit_chunk(*sink, provider, std::move(content));
  }
  if (outcome == pty::Reader::Outcome::End) {
    if (std::string tail = decoder.finish(); !tail.empty()) emit_chunk(*sink, provider, std::move(tail));
  }
  emit_done(*sink, provider);
  // A tool that finished by itself is reaped here; a stopped one by the stopper.
  if (outcome == pty::Reader::Outcome::End) child->wait(stop.get());
}

// Hangs the tool up, gives it a bounded time to go, and waits for the reader.
void end_run(ChatProcess& run, std::chrono::milliseconds grace) {
  run.stop->trigger();
  run.master.close();
  run.child->signal_group(SIGHUP);
  run.child->signal_group(SIGCONT);
  if (!pty::end_child(*run.child, grace)) {
    // Not even SIGKILL took effect in time (a process stuck in the kernel): reap it
    // whenever it goes, without holding anyone up.
    log::warn(kTarget, "Chat process did not end after SIGKILL; reaping it later");
    try {
      std::thread([child = run.child] { child->wait(); }).detach();
    } catch (...) {
    }
  }
  if (run.reader_thread.joinable()) run.reader_thread.join();
}

}  // namespace

void stop_process(ChatStateInner& state) {
  auto held = state.process.lock();
  if (!held || !**held) return;
  std::unique_ptr<ChatProcess> run = std::move(**held);
  end_run(*run, state.stop_grace);
  log::info(kTarget, "Chat process stopped");
}

void chat_stop(ChatStateInner& state) {
  log::Span span("chat_stop", {});
  stop_process(state);
}

Result<Unit> chat_send(ChatStateInner& state, std::shared_ptr<EventSink> sink, const std::string& provider,
                       const std::string& prompt, const std::optional<std::string>& cwd) {
  // The prompt is the user's text and stays out of the log.
  log::Span span("chat_send", {{"provider", log::quoted(provider)}, {"cwd", cwd ? log::quoted(*cwd) : "None"}});
  stop_process(state);

  auto pair = pty::open_pty(kRunSize);
  if (!pair.ok()) return err("Failed to open PTY: " + pair.error());
  auto stop = sys::StopSignal::create();
  if (!stop.ok()) return err("Failed to open PTY: " + stop.error());

  terminal::ResolvedProgram resolved = terminal::resolve_command(provider, std::nullopt);
  // The prompt is one argument as typed: no shell sees it.
  if (provider == "claude" || provider == "gemini") resolved.args.push_back("-p");
  else if (provider == "codex") resolved.args.push_back("-q");
  resolved.args.push_back(prompt);
  pty::Command cmd = terminal::describe_child(resolved, terminal::ChildKind::ToolRun, cwd);

  auto child = pty::spawn_in_terminal(cmd, pair->child);
  if (!child.ok()) return err("Failed to spawn " + provider + ": " + child.error());
  pair->child.reset();

  auto run = std::make_unique<ChatProcess>();
  run->master = std::move(pair->master);
  run->child = *child;
  run->stop = *stop;

  auto reader = run->master.reader(run->stop);
  if (!reader.ok()) {
    end_run(*run, state.stop_grace);
    return err("Failed to get reader: " + reader.error());
  }
  try {
    run->reader_thread = std::thread(chat_reader_thread, provider, std::move(*reader),
                                     terminal::compile_escape_pattern(), run->child, run->stop, std::move(sink));
  } catch (const std::exception& e) {
    end_run(*run, state.stop_grace);
    return err(std::string("Failed to get reader: ") + e.what());
  }

  std::unique_ptr<ChatProcess> previous;
  {
    auto held = state.process.lock();
    if (!held) {
      end_run(*run, state.stop_grace);
      return err(std::string(held.error()));
    }
    previous = std::exchange(**held, std::move(run));
  }
  // Only another send racing this one can have left a run here.
  if (previous) end_run(*previous, state.stop_grace);
  log::info(kTarget, "Chat process spawned: " + provider);
  return Unit{};
}

}  // namespace talvu::chat
