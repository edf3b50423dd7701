#include "platform/system/engine_env.hpp"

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

std::vector<std::pair<std::string, std::optional<std::string>>>& overrides() {
  static std::vector<std::pair<std::string, std::optional<std::string>>> list;
  return list;
}

}  // namespace

void set_for_engine(const std::string& name, const std::string& value) {
  std::lock_guard lock(overrides_mutex());
  auto& list = overrides();
  bool known = false;
  for (const auto& [n, _] : list) known = known || n == name;
  if (!known) {
    const char* before = std::getenv(name.c_str());
    list.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
  }
  ::setenv(name.c_str(), value.c_str(), /*overwrite=*/1);
}

std::vector<std::pair<std::string, std::optional<std::string>>> engine_overrides() {
  std::lock_guard lock(overrides_mutex());
  return overrides();
}

std::vector<std::string> user_environment() {
  auto undo = engine_overrides();
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    bool overridden = false;
    for (const auto& [n, _] : undo) overridden = overridden || n == name;
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& [name, value] : undo)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

std::string tunables_with_fixed_mmap_threshold(std::optional<std::string> user_value) {
  constexpr std::string_view kSetting = "glibc.malloc.mmap_threshold=131072";
  if (!user_value || user_value->empty()) return std::string(kSetting);
  if (user_value->find("glibc.malloc.mmap_threshold=") != std::string::npos) return *user_value;
  return *user_value + ":" + std::string(kSetting);
}

}  // namespace talvu::sys
