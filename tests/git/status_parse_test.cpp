#include <gtest/gtest.h>

#include "git/status.hpp"

using namespace talvu;
using namespace talvu::git;

TEST(ParseStatusPorcelain, EachLineGivesOneChangedEntryAndItsSides) {
  struct Case {
    std::string line;
    std::optional<std::string> staged, unstaged;
    std::string status, kind, file;
  };
  const std::vector<Case> cases{
      {" M src/main.rs", {}, "modified", " M", "modified", "src/main.rs"},
      {"?? notes.txt", {}, "untracked", "??", "untracked", "notes.txt"},
      {"MM a.txt", "modified", "modified", "MM", "modified", "a.txt"},
      {"R  old.txt -> new.txt", "renamed", {}, "R ", "renamed", "old.txt -> new.txt"},
      {"UU c.txt", "other", "other", "UU", "other", "c.txt"},
      {"A  d.txt", "added", {}, "A ", "added", "d.txt"},
      {" D e.txt", {}, "deleted", " D", "deleted", "e.txt"},
      {"AM f.txt", "added", "modified", "AM", "added", "f.txt"},
      {"C  \"a b\" -> \"c d\"", "copied", {}, "C ", "copied", "\"a b\" -> \"c d\""},
      {"!! ignored", "other", "other", "!!", "other", "ignored"},
  };
  for (const auto& c : cases) {
    auto lists = parse_status_porcelain(c.line);
    ASSERT_EQ(lists.changed.size(), 1u) << c.line;
    EXPECT_EQ(lists.changed[0], (ChangedFile{c.file, c.kind, c.status})) << c.line;
    EXPECT_EQ(lists.staged.size(), c.staged ? 1u : 0u) << c.line;
    if (c.staged) {
      EXPECT_EQ(lists.staged[0], (StagedFile{c.file, *c.staged})) << c.line;
    }
    EXPECT_EQ(lists.unstaged.size(), c.unstaged ? 1u : 0u) << c.line;
    if (c.unstaged) {
      EXPECT_EQ(lists.unstaged[0], (StagedFile{c.file, *c.unstaged})) << c.line;
    }
  }
}

TEST(ParseStatusPorcelain, LinesShortLinesAndLineEndings) {
  auto lists = parse_status_porcelain(" M a\r\nxx\n\n?? \nA  last");
  ASSERT_EQ(lists.changed.size(), 3u);
  EXPECT_EQ(lists.changed[0].file, "a");
  EXPECT_EQ(lists.changed[1].file, "");
  EXPECT_EQ(lists.changed[2].file, "last");
  EXPECT_TRUE(parse_status_porcelain("").changed.empty());
}

TEST(ParseStatusZ, KeepsRawPathsAndShowsRenamesWithAnArrow) {
  using namespace std::string_literals;
  std::string listing = "R  new name.txt\0-old\0?? q\"x \xC3\xA9.txt\0 M bad\xff\0"s;
  auto entries = parse_status_z(listing);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "new name.txt");
  EXPECT_EQ(entries[0].from, "-old");
  EXPECT_EQ(entries[0].display, "-old -> new name.txt");
  EXPECT_EQ(entries[1].display, "q\"x \xC3\xA9.txt");
  EXPECT_FALSE(entries[1].from);
  EXPECT_EQ(entries[2].path, "bad\xff");
  EXPECT_EQ(entries[2].display, "bad\xEF\xBF\xBD");
  auto lists = lists_from_entries(entries);
  EXPECT_EQ(lists.staged.size(), 1u);
  EXPECT_EQ(lists.unstaged.size(), 2u);
}

TEST(ParseAheadBehind, ReadsTwoTabSeparatedCounts) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(parse_ahead_behind("2\t5"), (P{2, 5}));
  EXPECT_EQ(parse_ahead_behind("+3\t0"), (P{3, 0}));
  EXPECT_EQ(parse_ahead_behind(""), (P{0, 0}));
  EXPECT_EQ(parse_ahead_behind("7"), (P{7, 0}));
  EXPECT_EQ(parse_ahead_behind("-1\t 2"), (P{0, 0}));
  EXPECT_EQ(parse_ahead_behind("4294967295\t4294967296"), (P{4294967295u, 0}));
}

TEST(GitInfoJson, TheTwoShapes) {
  EXPECT_EQ(Json(GitInfo{}).dump(), R"({"isGit":false})");
  GitInfo info;
  info.is_git = true;
  info.branch = "main";
  info.lists = parse_status_porcelain("MM a.txt");
  EXPECT_EQ(Json(info).dump(),
            R"({"ahead":0,"behind":0,"branch":"main","changedCount":1,)"
            R"("changedFiles":[{"file":"a.txt","kind":"modified","status":"MM"}],)"
            R"("commitHash":"","commitMessage":"","commitTime":"","isGit":true,)"
            R"("stagedCount":1,"stagedFiles":[{"file":"a.txt","kind":"modified"}],)"
            R"("unstagedCount":1,"unstagedFiles":[{"file":"a.txt","kind":"modified"}]})");
}
