/*
 * Feeds os_locale() made-up environments and checks which variable wins and how its value becomes
 * a language tag.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/locale.hpp"

using talvu::os_locale;

TEST(OsLocale, LookupOrderAndTags) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // Empty variables are skipped, and an empty environment gives en. From fr_CA:en_US the first
  // entry is taken; .UTF-8 and @latin are cut and _ becomes -.
  const Case cases[] = {
      {{}, "en"},
      {{{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", ""}}, "pt-BR"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "ru_RU.UTF-8"}}, "ru-RU"},
      {{{"LANGUAGE", "fr_CA:en_US"}, {"LANG", "de_DE.UTF-8"}}, "fr-CA"},
      {{{"LANGUAGE", ""}, {"LC_ALL", "sr_RS@latin"}, {"LANG", "de_DE"}}, "sr-RS"},
      {{{"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "de_DE"}}, "it-IT"},
  };
  for (const auto& c : cases) {
    auto got = os_locale([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, c.expected);
  }
}
