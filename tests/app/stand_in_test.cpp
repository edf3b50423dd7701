/*
 * Checks the page script built from up to two optional ports, and the parser that turns text into
 * a port.
 */
#include <gtest/gtest.h>

#include "app/stand_in.hpp"

namespace {

using talvu::app::stand_in_port;
using talvu::app::stand_in_settings_script;

TEST(StandInSettings, PortsBecomeAFrozenPageSetting) {
  auto script = stand_in_settings_script(41234);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("({authPort: 41234})"), std::string::npos) << *script;
  EXPECT_NE(script->find("writable: false"), std::string::npos);

  script = stand_in_settings_script(41234, 41235);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("({authPort: 41234, academyPort: 41235})"), std::string::npos) << *script;

  // A missing port leaves its key out of the object; with neither port no script is made.
  script = stand_in_settings_script(std::nullopt, 41235);
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("({academyPort: 41235})"), std::string::npos) << *script;

  EXPECT_FALSE(stand_in_settings_script(std::nullopt, std::nullopt).has_value());
}

TEST(StandInSettings, AnythingButAPortNumberIsRefused) {
  // 65536 is one past the largest port, and the twenty nines exceed even 64 bits (about 1.8e19),
  // so overflow must not wrap into range.
  for (const char* text : {"", "0", "65536", "-1", "80x", " 80", "8080;alert(1)", "99999999999999999999"})
    EXPECT_FALSE(stand_in_port(text).has_value()) << text;
  EXPECT_EQ(stand_in_port("65535"), 65535u);
  EXPECT_EQ(stand_in_port("1"), 1u);
}

}  // namespace
