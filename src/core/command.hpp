#pragma once

// The command envelope: how an invocation from the page is read, run and answered.
// Each subsystem registers its commands in the one table; the dispatcher answers
// every call exactly once.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"

namespace talvu {

struct AppState;
class AppHandle;

// The reply to one call: a JSON value, or the error text the page's promise
// rejects with.
using Reply = Result<Json, std::string>;

// One call from the page. The handlers read their arguments from it through Args.
struct Invocation {
  std::string command;
  json args = json::object();
  // True when the page sent a raw byte body instead of a JSON object; no command
  // accepts one.
  bool bytes_body = false;
};

// Reads a command's arguments under their camelCase keys with the dispatcher's
// exact rejection texts.
class Args {
 public:
  explicit Args(const Invocation& inv) : inv_(inv) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    const json* v = TRY(find(key));
    if (!v) return err(arg_error(key, "command " + inv_.command + " missing required key " + std::string(key)));
    auto r = JsonReader<T>::read(*v);
    if (!r.ok()) return err(arg_error(key, r.error()));
    return std::move(r).value();
  }

  // A missing key or a JSON null gives an empty value.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const json* v = TRY(find(key));
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = JsonReader<T>::read(*v);
    if (!r.ok()) return err(arg_error(key, r.error()));
    return std::optional<T>{std::move(r).value()};
  }

  const std::string& command() const { return inv_.command; }

  // The texts every command hands to the system as C strings (file and folder
  // names, the shell, environment entries) are refused with a NUL in them: it
  // would cut them short and name something else.
  Status<> check_system_texts() const;

 private:
  Result<const json*> find(std::string_view key) const;
  std::string arg_error(std::string_view key, const std::string& detail) const;
  const Invocation& inv_;
};

// Everything a handler may reach besides its arguments: the shared state objects
// and the application handle (events, windows).
struct CommandContext {
  AppState& state;
  AppHandle& app;
};

enum class Execution { Sync, Async };

using Handler = std::function<Reply(const Invocation&, CommandContext&)>;

struct CommandSpec {
  std::string name;
  Execution execution;
  Handler handler;
};

// Every command the page may call, by name. A name is registered once: a second
// registration under a taken name is refused and kept aside, and `complete()`
// reports it, so that the program stops at start-up instead of answering with
// whichever handler came last.
class CommandTable {
 public:
  void add(std::string name, Execution execution, Handler handler);
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  std::vector<std::string> names() const;
  // An error naming every name registered more than once.
  Status<> complete() const;

 private:
  std::unordered_map<std::string_view, std::unique_ptr<CommandSpec>> commands_;
  std::vector<std::string> duplicates_;
};

// The one guard every call from the page runs under, a program command or an
// add-on operation: the texts bound for the system are checked first, and no
// exception crosses it (a handler that throws is answered with the exception's
// text instead of taking the process down).
template <class F>
Reply run_guarded(const Invocation& inv, F&& body) {
  if (auto checked = Args(inv).check_system_texts(); !checked.ok()) return err(std::move(checked).error());
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    return err(std::string(e.what()));
  } catch (...) {
    return err(std::string("command failed"));
  }
}

// Turns a command's own result into the reply: a value as its JSON form, an error
// as its display text.
template <class T, class E>
Reply to_reply(Result<T, E> r) {
  if (!r.ok()) {
    if constexpr (std::is_same_v<E, TalvuError>) return err(r.error().to_string());
    else return err(std::string(std::move(r).error()));
  }
  if constexpr (std::is_same_v<T, Unit>) return Json(nullptr);
  else return Json(std::move(r).value());
}

}  // namespace talvu
