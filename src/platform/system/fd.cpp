#include "platform/system/fd.hpp"

#include <fcntl.h>

#include <cerrno>

namespace talvu::sys {

int Fd::close_checked() {
  if (fd_ < 0) return 0;
  int rc = ::close(std::exchange(fd_, -1));
  // Linux frees the descriptor even when close reports EINTR: never close it twice.
  return rc == 0 || errno == EINTR ? 0 : errno;
}

Result<Pipe, int> open_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{errno};
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace talvu::sys
