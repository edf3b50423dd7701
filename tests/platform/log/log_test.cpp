#include <gtest/gtest.h>

#include "platform/log/log.hpp"

using talvu::log::Filter;
using talvu::log::Level;

TEST(LogFilter, DirectivesAndFallback) {
  EXPECT_TRUE(Filter::parse("").enabled(Level::Info, "talvu"));
  EXPECT_FALSE(Filter::parse("").enabled(Level::Debug, "talvu"));
  EXPECT_FALSE(Filter::parse("nonsense=loud").enabled(Level::Debug, "talvu"));
  EXPECT_TRUE(Filter::parse("nonsense=loud").enabled(Level::Info, "talvu"));
  EXPECT_TRUE(Filter::parse("!!!").enabled(Level::Info, "talvu"));
  auto f = Filter::parse("warn,talvu::db=debug");
  EXPECT_FALSE(f.enabled(Level::Info, "talvu"));
  EXPECT_TRUE(f.enabled(Level::Debug, "talvu::db"));
  EXPECT_TRUE(f.enabled(Level::Debug, "talvu::db::migrations"));
  EXPECT_FALSE(f.enabled(Level::Debug, "talvu::dbx"));
  EXPECT_TRUE(Filter::parse("TRACE").enabled(Level::Trace, "x"));
}

TEST(LogQuote, EscapesLikeAFieldValue) {
  EXPECT_EQ(talvu::log::quoted("/a \"b\"\\c"), "\"/a \\\"b\\\"\\\\c\"");
}
