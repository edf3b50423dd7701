// OpenSSH's sftp-server behind a filter that makes it behave as other servers do:
//   --strip-modes      leaves the permissions out of every file's attributes
//   --hold-while PATH  holds every answer after the version back while PATH exists

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr std::uint8_t kFxpVersion = 2;
constexpr std::uint8_t kFxpAttrs = 105;
constexpr std::uint32_t kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4;

// A read from a pipe may return fewer bytes than asked, so this goes on until n have arrived. End
// of input or an error gives false even after part of buf was filled.
bool read_exactly(int fd, char* buf, std::size_t n) {
  for (std::size_t got = 0; got < n;) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool write_all(int fd, const char* buf, std::size_t n) {
  for (std::size_t put = 0; put < n;) {
    ssize_t w = ::write(fd, buf + put, n - put);
    if (w <= 0) return false;
    put += static_cast<std::size_t>(w);
  }
  return true;
}

// Reads four bytes with the highest first, so 00 00 01 02 gives 258. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher bits. The caller makes
// sure that at + 4 lies within s.
std::uint32_t get_u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

void put_u32(std::string& s, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  bool strip_modes = false;
  std::string hold_while;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--strip-modes") strip_modes = true;
    else if (arg == "--hold-while" && i + 1 < argc) hold_while = argv[++i];
  }
  int to_server[2], from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_server[0], 0);
    ::dup2(from_server[1], 1);
    ::close(to_server[1]);
    ::close(from_server[0]);
    ::execl("/usr/lib/openssh/sftp-server", "sftp-server", static_cast<char*>(nullptr));
    // Reached only when execl fails; it ends the child before it can run the parent's filter loop
    // below.
    _exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  // Requests travel on their own thread, so they keep reaching the server while the loop below
  // holds an answer back. When the client's input ends, closing the pipe passes that end on to the
  // server.
  std::thread([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0 || !write_all(to_server[1], buf, static_cast<std::size_t>(n))) break;
    }
    ::close(to_server[1]);
  }).detach();
  for (;;) {
    char head[4];
    if (!read_exactly(from_server[0], head, 4)) break;
    // The length leaves out its own four bytes. In packet the type is therefore at 4, the id at 5
    // to 8 and the attribute flags at 9 to 12.
    std::uint32_t length = get_u32(std::string(head, 4), 0);
    std::string packet(4 + length, '\0');
    std::memcpy(packet.data(), head, 4);
    if (!read_exactly(from_server[0], packet.data() + 4, length)) break;
    // type, id, flags, then size and owner before the permissions.
    if (!hold_while.empty() && static_cast<std::uint8_t>(packet[4]) != kFxpVersion) {
      while (::access(hold_while.c_str(), F_OK) == 0) ::usleep(10'000);
    }
    if (strip_modes && length >= 9 && static_cast<std::uint8_t>(packet[4]) == kFxpAttrs) {
      std::uint32_t flags = get_u32(packet, 9);
      if (flags & kAttrPermissions) {
        // Fields are present only if their flag is set. With size and owner the permissions start
        // at 13 + 8 + 8 = 29, with neither at 13. Removing them also means clearing their flag and
        // shortening the length by 4, or the client would misread the packet.
        std::size_t at = 13 + ((flags & kAttrSize) ? 8 : 0) + ((flags & kAttrUidGid) ? 8 : 0);
        packet.erase(at, 4);
        put_u32(packet, 9, flags & ~kAttrPermissions);
        put_u32(packet, 0, length - 4);
      }
    }
    if (!write_all(1, packet.data(), packet.size())) break;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return 0;
}
