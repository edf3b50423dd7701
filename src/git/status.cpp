/*
 * Turns git's status output into records, and records into JSON. parse_status_porcelain reads
 * lines and fills the three lists directly, while parse_status_z and parse_status_v2 split at NUL
 * bytes and produce StatusEntry records, which lists_from_entries sorts into the same lists. Both
 * routes end in add_status_entry, so the rule for staged, unstaged and changed lives in one place.
 * The parsers walk views of the caller's text and copy what they keep; records too short to read
 * are skipped without an error.
 */
#include "git/status.hpp"

#include "platform/text/text.hpp"

namespace talvu::git {

// A large repository's reply holds thousands of these: each object gets room for
// all its keys at once instead of growing key by key (the keys differ, so nothing
// needs the look-up a keyed insert makes).
void to_json(Json& j, const StagedFile& f) {
  j = Json::object();
  // The assignment above has to come first: get_ref needs j to hold an object already.
  auto& fields = j.get_ref<Json::object_t&>();
  fields.reserve(2);
  fields.emplace_back("file", f.file);
  fields.emplace_back("kind", f.kind);
}

void to_json(Json& j, const ChangedFile& f) {
  j = Json::object();
  auto& fields = j.get_ref<Json::object_t&>();
  fields.reserve(3);
  fields.emplace_back("file", f.file);
  fields.emplace_back("kind", f.kind);
  fields.emplace_back("status", f.status);
}

void to_json(Json& j, const GitInfo& info) {
  j = Json::object();
  if (!info.is_git) {
    j["isGit"] = false;
    return;
  }
  j["ahead"] = info.ahead;
  j["behind"] = info.behind;
  j["branch"] = info.branch;
  j["changedCount"] = info.lists.changed.size();
  j["changedFiles"] = info.lists.changed;
  j["commitHash"] = info.commit_hash;
  j["commitMessage"] = info.commit_message;
  j["commitTime"] = info.commit_time;
  j["isGit"] = true;
  j["stagedCount"] = info.lists.staged.size();
  j["stagedFiles"] = info.lists.staged;
  j["unstagedCount"] = info.lists.unstaged.size();
  j["unstagedFiles"] = info.lists.unstaged;
}

std::string_view kind_word(char status) {
  switch (status) {
    case '?': return "untracked";
    case 'A': return "added";
    case 'C': return "copied";
    case 'D': return "deleted";
    case 'M': return "modified";
    case 'R': return "renamed";
    default: return "other";
  }
}

void add_status_entry(StatusLists& lists, char x, char y, const std::string& path_text) {
  if (x == '?' && y == '?') {
    lists.unstaged.push_back(StagedFile{path_text, "untracked"});
    lists.changed.push_back(ChangedFile{path_text, "untracked", "??"});
    return;
  }
  // The two sides are judged separately, so "MM" puts one path in both staged and unstaged but
  // adds it once to changed. The staged and unstaged counts can therefore add up to more than the
  // changed count.
  if (x != ' ' && x != '?') lists.staged.push_back(StagedFile{path_text, std::string(kind_word(x))});
  if (y != ' ' && y != '?') lists.unstaged.push_back(StagedFile{path_text, std::string(kind_word(y))});
  // The staged side wins when it has a letter: "MD" counts as modified, " D" as deleted. The
  // status text still keeps both characters.
  char decisive = (x == ' ' || x == '?') ? y : x;
  lists.changed.push_back(ChangedFile{path_text, std::string(kind_word(decisive)), std::string{x, y}});
}

StatusLists parse_status_porcelain(std::string_view listing) {
  StatusLists lists;
  while (!listing.empty()) {
    auto nl = listing.find('\n');
    // Without a newline nl is npos, and substr then takes the rest, so an unterminated last line
    // is still read.
    std::string_view line = listing.substr(0, nl);
    listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Two status characters and a space come before the path: "M  a.txt" gives x 'M', y ' ' and
    // the path from index 3.
    if (line.size() < 3) continue;
    add_status_entry(lists, line[0], line[1], std::string(line.substr(3)));
  }
  return lists;
}

namespace {

// The next NUL-terminated field of a `-z` listing, taken off its front; nothing at
// its end. A last field without its NUL counts.
std::optional<std::string_view> next_field(std::string_view& listing) {
  // Only an exhausted listing gives nothing. Two NULs in a row give an empty field, which the
  // parsers drop by its size.
  if (listing.empty()) return std::nullopt;
  auto nul = listing.find('\0');
  std::string_view field = listing.substr(0, nul);
  listing.remove_prefix(nul == std::string_view::npos ? listing.size() : nul + 1);
  return field;
}

}  // namespace

std::vector<StatusEntry> parse_status_z(std::string_view listing) {
  std::vector<StatusEntry> entries;
  while (auto field = next_field(listing)) {
    if (field->size() < 3) continue;
    StatusEntry e;
    e.x = (*field)[0];
    e.y = (*field)[1];
    e.path = std::string(field->substr(3));
    // With -z a rename or copy is followed by the path it came from, in a field of its own.
    if (e.x == 'R' || e.x == 'C' || e.y == 'R' || e.y == 'C') {
      // The source path must be taken off here, or the loop would read it as the next entry. "R
      // new", NUL, "old", NUL becomes path "new", from "old" and display "old -> new".
      if (auto from = next_field(listing)) e.from = std::string(*from);
    }
    e.display = e.from ? text::lossy_utf8(*e.from) + " -> " + text::lossy_utf8(e.path)
                       : text::lossy_utf8(e.path);
    entries.push_back(std::move(e));
  }
  return entries;
}

StatusLists lists_from_entries(const std::vector<StatusEntry>& entries) {
  StatusLists lists;
  for (const auto& e : entries) add_status_entry(lists, e.x, e.y, e.display);
  return lists;
}

namespace {

// Accepts one optional plus sign and then digits only. Anything else spoils the whole number:
// "12a" gives 0, not 12, and so does 4294967296, one past the 32-bit range.
std::uint32_t read_u32(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit sum cannot overflow.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> parse_ahead_behind(std::string_view text) {
  auto tab = text.find('\t');
  std::string_view first = text.substr(0, tab);
  std::string_view second = tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
  // Text after a second tab is ignored: "2\t5\t9" still gives {2, 5}.
  if (auto tab2 = second.find('\t'); tab2 != std::string_view::npos) second = second.substr(0, tab2);
  return {read_u32(first), read_u32(second)};
}


namespace {

// The path of an entry line that starts with `fields` space-separated fields; the
// path itself may hold spaces. Nothing when the line is shorter.
std::optional<std::string_view> path_after(std::string_view line, int fields) {
  std::size_t at = 0;
  for (int i = 0; i < fields; ++i) {
    at = line.find(' ', at);
    if (at == std::string_view::npos) return std::nullopt;
    // Steps past the space so that the next search starts in the following field. With 8 fields, a
    // path "a b.txt" comes out whole, because its own space is never searched for.
    ++at;
  }
  return line.substr(at);
}

void read_branch_header(std::string_view header, StatusReport& report) {
  constexpr std::string_view kHead = "branch.head ", kDistance = "branch.ab ";
  if (header.starts_with(kHead)) {
    header.remove_prefix(kHead.size());
    report.branch = header == "(detached)" ? std::string() : text::lossy_utf8(header);
  } else if (header.starts_with(kDistance)) {
    header.remove_prefix(kDistance.size());
    auto space = header.find(' ');
    std::string_view behind = space == std::string_view::npos ? std::string_view() : header.substr(space + 1);
    report.ahead = read_u32(header.substr(0, space));
    // The header reads like "+2 -5". read_u32 accepts a plus but no minus, so the minus is taken
    // off here, giving ahead 2 and behind 5.
    report.behind = behind.starts_with('-') ? read_u32(behind.substr(1)) : 0;
  }
}

}  // namespace

StatusReport parse_status_v2(std::string_view listing) {
  StatusReport report;
  auto side = [](char c) { return c == '.' ? ' ' : c; };
  while (auto field = next_field(listing)) {
    std::string_view line = *field;
    if (line.size() < 2 || line[1] != ' ') continue;
    StatusEntry e;
    std::optional<std::string_view> path;
    switch (line[0]) {
      case '#':
        read_branch_header(line.substr(2), report);
        continue;
      case '?':
      case '!':
        // Both sides get the same character, so '?' matches the untracked case in
        // add_status_entry.
        e.x = e.y = line[0];
        path = line.substr(2);
        break;
      case '1':
      case '2':
      case 'u':
        // Guards the reads of the two status characters: "1 .M N..." has them at index 2 and 3 and
        // gives x ' ' and y 'M'.
        if (line.size() < 5) continue;
        e.x = side(line[2]);
        e.y = side(line[3]);
        // Ordinary entries carry 8 fields before the path, renames and copies 9
        // (and the path they came from in a field of their own), unmerged ones 10.
        path = path_after(line, line[0] == '1' ? 8 : line[0] == '2' ? 9 : 10);
        // The source path is consumed even when path_after found nothing. Otherwise the check
        // below would skip the entry and leave its old path to be read as a record.
        if (line[0] == '2') {
          if (auto from = next_field(listing)) e.from = std::string(*from);
        }
        break;
      default: continue;
    }
    if (!path) continue;
    e.path = std::string(*path);
    e.display = e.from ? text::lossy_utf8(*e.from) + " -> " + text::lossy_utf8(e.path) : text::lossy_utf8(e.path);
    report.entries.push_back(std::move(e));
  }
  return report;
}

}  // namespace talvu::git
