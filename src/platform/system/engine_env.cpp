/*
 * Lends this process's environment to the engine while keeping a record that can undo it.
 * set_for_engine notes a name's earlier value in one list behind a mutex before calling setenv.
 * user_environment takes a copy of that list and rebuilds from environ what the process had
 * before.
 */
#include "platform/system/engine_env.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace talvu::sys {

namespace {

std::mutex& overrides_mutex() {
  static std::mutex mu;
  return mu;
}

using Overrides = std::vector<std::pair<std::string, std::optional<std::string>>>;

Overrides& overrides() {
  static Overrides list;
  return list;
}

bool names(const Overrides& list, std::string_view name) {
  return std::ranges::any_of(list, [&](const auto& entry) { return entry.first == name; });
}

}  // namespace

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_for_engine(const std::string& name, const std::string& value) {
  std::lock_guard lock(overrides_mutex());
  // Only the first call for a name is recorded. Setting it to 1 and then to 2 must keep the value
  // from before both, and by the second call getenv would return our own 1.
  if (!names(overrides(), name)) overrides().emplace_back(name, env_value(name.c_str()));
  ::setenv(name.c_str(), value.c_str(), /*overwrite=*/1);
}

Overrides engine_overrides() {
  std::lock_guard lock(overrides_mutex());
  return overrides();
}

std::vector<std::string> user_environment() {
  auto undo = engine_overrides();
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Names we set are left out here whatever they hold now; the loop below adds back those that
    // had a value.
    if (!names(undo, entry.substr(0, entry.find('=')))) env.emplace_back(entry);
  }
  for (const auto& [name, value] : undo)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

std::string tunables_with_fixed_mmap_threshold(std::optional<std::string> user_value) {
  constexpr std::string_view kSetting = "glibc.malloc.mmap_threshold=131072";
  if (!user_value || user_value->empty()) return std::string(kSetting);
  if (user_value->find("glibc.malloc.mmap_threshold=") != std::string::npos) return *user_value;
  // Tunables are joined by colons, so "a=1" becomes "a=1:" and our setting. An empty value
  // returned earlier, which avoids a leading colon.
  return *user_value + ":" + std::string(kSetting);
}

}  // namespace talvu::sys
