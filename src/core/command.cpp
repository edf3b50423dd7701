/*
 * Reads a call's arguments by key, builds their rejection texts and keeps the table of commands.
 * `Args::find` separates a refused payload (an error) from an absent key (a null pointer), which
 * the header's templates turn into a missing-key error or an empty optional. `CommandTable::add`
 * reports nothing about a taken name, so `complete` has to be asked after the last registration.
 */
#include "core/command.hpp"

namespace talvu {

Result<const json*> Args::find(std::string_view key) const {
  if (inv_.bytes_body)
    return err(arg_error(key, "command " + inv_.command + " expected a value for key " + std::string(key) +
                                  " but the IPC call used a bytes payload"));
  // Arguments that are not an object hold no keys, so every key counts as absent.
  if (!inv_.args.is_object()) return static_cast<const json*>(nullptr);
  auto it = inv_.args.find(key);
  if (it == inv_.args.end()) return static_cast<const json*>(nullptr);
  // Points into the invocation's own JSON, so it is good only while that stays alive and
  // unchanged.
  return &*it;
}

std::string Args::arg_error(std::string_view key, const std::string& detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + inv_.command + "`: " + detail;
}

// Looks for NULs, not for wrong types: a number under "path" passes here.
Status<> Args::check_system_texts() const {
  if (!inv_.args.is_object()) return {};
  auto has_nul = [](const json& v) {
    return v.is_string() && v.get_ref<const std::string&>().find('\0') != std::string::npos;
  };
  static constexpr std::string_view kNul = "a file name, folder or environment entry cannot contain a NUL character";
  for (std::string_view key : {"path", "cwd", "file", "shell"})
    if (auto it = inv_.args.find(key); it != inv_.args.end() && has_nul(*it)) return err(arg_error(key, std::string(kNul)));
  if (auto it = inv_.args.find("files"); it != inv_.args.end() && it->is_array())
    for (const auto& f : *it)
      if (has_nul(f)) return err(arg_error("files", std::string(kNul)));
  if (auto it = inv_.args.find("env"); it != inv_.args.end() && it->is_object())
    for (const auto& [name, value] : it->items())
      if (name.find('\0') != std::string::npos || has_nul(value)) return err(arg_error("env", std::string(kNul)));
  return {};
}

void CommandTable::add(std::string name, Execution execution, Handler handler) {
  // The key views the name its spec owns: replacing a spec would leave the key
  // viewing freed memory, so a taken name is never replaced.
  if (commands_.contains(name)) {
    // Noted once per extra registration: three under one name leave it here twice.
    duplicates_.push_back(std::move(name));
    return;
  }
  auto spec = std::make_unique<CommandSpec>(CommandSpec{std::move(name), execution, std::move(handler)});
  // Taken from the heap-held spec, as `name` has been moved from; the text stays put when the map
  // rehashes.
  std::string_view key = spec->name;
  commands_.emplace(key, std::move(spec));
}

Status<> CommandTable::complete() const {
  if (duplicates_.empty()) return {};
  std::string names;
  for (const auto& name : duplicates_) names += (names.empty() ? "" : ", ") + name;
  return err("command registered more than once: " + names);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : it->second.get();
}

// The order is that of a hash map, so callers cannot rely on it.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : commands_) out.emplace_back(k);
  return out;
}

}  // namespace talvu
