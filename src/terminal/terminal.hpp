#pragma once

// Local terminal sessions: each runs one child in a pseudo-terminal, streams its
// output as "pty-output" (and "port-detected" for local servers it announces) from
// a reader thread of its own, and ends with "pty-exit".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "terminal/resolve.hpp"
#include "terminal/terminal_state.hpp"

namespace talvu::terminal {

struct SpawnRequest {
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::optional<std::string> shell;
  EnvPairs env;
};

// Starts a terminal and replies with its id ("term-0", "term-1", ...). Errors are
// the texts the page sees.
Result<std::string> spawn_terminal(TerminalState& state, std::shared_ptr<EventSink> sink, const SpawnRequest& request);
// Never waits for the child: input it cannot take yet waits in the terminal's
// bounded input queue. Fails only when that queue is full; an unknown id or a
// terminal whose child is gone takes input quietly.
Status<> write_to_pty(TerminalState& state, const std::string& id, std::string_view data);
// Unknown ids and failures are ignored: these never report an error.
// The page's emulator has taken in `units` (UTF-16 code units) of the terminal's
// output: the reader may run that much further ahead.
void acknowledge_pty_output(TerminalState& state, const std::string& id, std::size_t units);
void resize_pty(TerminalState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows);
void close_terminal(TerminalState& state, const std::string& id);

// Emits one "pty-output" event. Shared with anything that streams terminal output.
void emit_pty_output(EventSink& sink, const std::string& id, std::string text);
void emit_pty_exit(EventSink& sink, const std::string& id);

}  // namespace talvu::terminal
