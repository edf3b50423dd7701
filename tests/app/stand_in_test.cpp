#include <gtest/gtest.h>

#include "app/stand_in.hpp"

namespace {

using talvu::app::stand_in_settings_script;

TEST(StandInSettings, APortBecomesAFrozenPageSetting) {
  auto script = stand_in_settings_script("41234");
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("authPort: 41234}"), std::string::npos) << *script;
  EXPECT_NE(script->find("writable: false"), std::string::npos);
}

TEST(StandInSettings, AnythingButAPortNumberIsRefused) {
  for (const char* text : {"", "0", "65536", "-1", "80x", " 80", "8080;alert(1)", "99999999999999999999"})
    EXPECT_FALSE(stand_in_settings_script(text).has_value()) << text;
  EXPECT_TRUE(stand_in_settings_script("65535").has_value());
  EXPECT_TRUE(stand_in_settings_script("1").has_value());
}

}  // namespace
