#include <gtest/gtest.h>

#include <string>

#include "platform/text/base64.hpp"

namespace talvu::text {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryLength) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t len = 0; len <= bytes.size(); len += 1) {
    std::string part = bytes.substr(bytes.size() - len);
    std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    ASSERT_EQ(base64_decode(text), part) << text;
  }
}

TEST(Base64, RefusesAnythingButPaddedStandardText) {
  for (const char* bad : {
           "Zm8",       // not a multiple of four
           "Zg=",       // padding cut short
           "!!!!",      // outside the alphabet
           "Zm9v\n",    // white space
           "Zm 9",      // white space inside
           "Zg==Zg==",  // padding in the middle
           "Z===",      // too much padding
           "====",      // padding only
           "Zm=v",      // padding before a digit
           "Zh==",      // unused bits not zero: "Zg==" is the one form of "f"
           "Zm9=",      // likewise for "fo" ("Zm8=")
           "Zm9v-_==",  // the URL-safe alphabet
       })
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  EXPECT_FALSE(base64_decode(std::string("Zm\0v", 4)).has_value());
}

}  // namespace
}  // namespace talvu::text
