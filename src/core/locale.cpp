/*
 * Turns the POSIX locale variables into one language tag and answers the get_os_locale command
 * with it. The lookup takes its variable reader as a parameter; the overload without one passes
 * std::getenv, and the command calls that. The first variable to give a tag decides.
 */
#include "core/locale.hpp"

#include <cstdlib>
#include <vector>

namespace talvu {

namespace {

// "pt_BR.UTF-8" -> "pt-BR"; "sr_RS@latin" -> "sr-RS".
std::string posix_to_tag(std::string_view posix) {
  // Without a '.' or '@' the cut is npos, and substr keeps the whole text.
  auto cut = posix.find_first_of(".@");
  std::string tag(posix.substr(0, cut));
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

std::string os_locale(const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<std::string> tags;
  auto add = [&](std::string_view posix) {
    std::string tag = posix_to_tag(posix);
    if (tag.empty()) return;
    for (const auto& t : tags)
      if (t == tag) return;
    tags.push_back(std::move(tag));
  };
  // LANGUAGE may hold a colon-separated list: "de_AT:de" adds "de-AT", then "de".
  if (auto language = getenv("LANGUAGE"); language && !language->empty()) {
    std::string_view rest = *language;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto v = getenv(name); v && !v->empty()) add(*v);
  return tags.empty() ? "en" : tags.front();
}

std::string os_locale() {
  return os_locale([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // Building a std::string from a null pointer is undefined, so an unset variable becomes
    // nullopt.
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

void register_locale_commands(CommandTable& table) {
  table.add("get_os_locale", Execution::Sync,
            [](const Invocation&, CommandContext&) -> Reply { return Json(os_locale()); });
}

}  // namespace talvu
