/*
 * Checks how server ports are picked out of terminal output and how escape sequences are removed
 * from it. A table feeds one or more reads to a scanner and compares the ports reported after
 * each. Further tests cover separate scanners and the stripping of escapes by itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/output_scan.hpp"

namespace talvu::terminal {
namespace {

// The two lists pair up by index, so a read that reports nothing still needs an empty entry in
// ports.
struct Case {
  const char* what;
  std::vector<std::string> reads;               // the reads of one session, in order
  std::vector<std::vector<std::uint16_t>> ports;  // ports reported after each read
};

TEST(PortScanner, ReportsEachServerPortOncePerSession) {
  const std::vector<Case> cases = {
      {"vite banner", {"  Local:   http://localhost:5173/\r\n"}, {{5173}}},
      {"repeat in a later read", {"http://localhost:5173/", "again localhost:5173"}, {{5173}, {}}},
      {"loopback address over https", {"https://127.0.0.1:8443"}, {{8443}}},
      {"below 1024", {"localhost:80 localhost:999 localhost:1023"}, {{}}},
      {"lowest server port", {"localhost:1024"}, {{1024}}},
      {"above 65535", {"localhost:99999 localhost:65536"}, {{}}},
      {"top port", {"localhost:65535"}, {{65535}}},
      {"five digits at most", {"localhost:123456"}, {{12345}}},
      {"one digit is no port", {"localhost:8"}, {{}}},
      {"colour sequence between host and port", {"localhost:\x1b[1m3000\x1b[0m"}, {{3000}}},
      {"title command in the middle", {"http://local\x1b]0;x\x07host:4000"}, {{4000}}},
      {"several in one read, in order", {"localhost:3001 and 127.0.0.1:3000, localhost:3001"}, {{3001, 3000}}},
      {"other hosts are ignored", {"example.com:8080 0.0.0.0:5000"}, {{}}},
      {"address split across reads", {"http://local", "host:5000"}, {{}, {}}},
      {"no colon at all", {"nothing to see"}, {{}}},
  };
  for (const auto& c : cases) {
    // A scanner remembers what it has reported, so each case needs a new one. With a shared one,
    // the 5173 of the first case would silence the first read of the second.
    PortScanner scanner;
    ASSERT_EQ(c.reads.size(), c.ports.size()) << c.what;
    for (std::size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(scanner.scan(c.reads[i]), c.ports[i]) << c.what;
  }
}

TEST(PortScanner, SessionsKeepTheirOwnSets) {
  PortScanner a, b;
  EXPECT_EQ(a.scan("localhost:5173"), std::vector<std::uint16_t>{5173});
  EXPECT_EQ(b.scan("localhost:5173"), std::vector<std::uint16_t>{5173});
}

TEST(StripEscapes, RemovesControlSequencesAndTitleCommands) {
  EXPECT_EQ(strip_escapes("\x1b[1;31mred\x1b[0m \x1b]0;title\x07text"), "red text");
  // Sequences of another form, and a title command without its end, stay in the text unchanged.
  EXPECT_EQ(strip_escapes("keep \x1b(B odd"), "keep \x1b(B odd");  // not one of ours
  EXPECT_EQ(strip_escapes("\x1b]0;no end"), "\x1b]0;no end");
}

}  // namespace
}  // namespace talvu::terminal
