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

TEST(ParseStatusV2, EntriesMatchTheShortFormat) {
  using namespace std::string_literals;
  const std::string hash = "0123456789abcdef0123456789abcdef01234567 ";
  const std::string hashes = "100644 100644 100644 " + hash + hash;
  struct Case {
    std::string record;
    char x, y;
    std::string display;
    std::optional<std::string> from;
  };
  const std::vector<Case> cases{
      {"1 .M N... " + hashes + "src/main.rs", ' ', 'M', "src/main.rs", {}},
      {"1 A. N... " + hashes + "with  two spaces.txt", 'A', ' ', "with  two spaces.txt", {}},
      {"1 MD N... " + hashes + "a.txt", 'M', 'D', "a.txt", {}},
      {"2 R. N... " + hashes + "R100 new name.txt\0-old"s, 'R', ' ', "-old -> new name.txt", "-old"},
      {"2 C. N... " + hashes + "C75 copy\0orig"s, 'C', ' ', "orig -> copy", "orig"},
      {"u UU N... 100644 100644 100644 100644 " + hash + hash + hash + "c d.txt", 'U', 'U', "c d.txt", {}},
      {"? notes \xC3\xA9.txt", '?', '?', "notes \xC3\xA9.txt", {}},
      {"? bad\xff", '?', '?', "bad\xEF\xBF\xBD", {}},
      {"! ignored", '!', '!', "ignored", {}},
  };
  for (const auto& c : cases) {
    auto report = parse_status_v2(c.record + '\0');
    ASSERT_EQ(report.entries.size(), 1u) << c.record;
    const auto& e = report.entries[0];
    EXPECT_EQ(e.x, c.x) << c.record;
    EXPECT_EQ(e.y, c.y) << c.record;
    EXPECT_EQ(e.display, c.display) << c.record;
    EXPECT_EQ(e.from, c.from) << c.record;
  }
  // A record cut short, or of a kind not known, is passed over; the next one counts.
  auto report = parse_status_v2("1 .M N... 100644\0x\0z what\0\0? kept\0"s);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].display, "kept");
}

TEST(ParseStatusV2, BranchAndDistanceFromTheHeader) {
  using namespace std::string_literals;
  auto tracking = parse_status_v2(
      "# branch.oid 0123456789abcdef0123456789abcdef01234567\0# branch.head feature/x\0"
      "# branch.upstream origin/feature/x\0# branch.ab +2 -13\0? a\0"s);
  EXPECT_EQ(tracking.branch, "feature/x");
  EXPECT_EQ(tracking.ahead, 2u);
  EXPECT_EQ(tracking.behind, 13u);
  EXPECT_EQ(tracking.entries.size(), 1u);

  auto detached = parse_status_v2("# branch.oid (initial)\0# branch.head (detached)\0"s);
  EXPECT_EQ(detached.branch, "");
  EXPECT_EQ(detached.ahead, 0u);
  EXPECT_EQ(detached.behind, 0u);

  // Counts git could not give (or nonsense) read as 0, as the upstream's absence does.
  auto unknown = parse_status_v2("# branch.head main\0# branch.ab +? -?\0"s);
  EXPECT_EQ(unknown.branch, "main");
  EXPECT_EQ(unknown.ahead, 0u);
  EXPECT_EQ(unknown.behind, 0u);
  EXPECT_EQ(parse_status_v2("# branch.ab +4\0"s).behind, 0u);
  EXPECT_TRUE(parse_status_v2("").entries.empty());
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
