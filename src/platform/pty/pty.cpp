#include "platform/pty/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system/error.hpp"

namespace talvu::pty {

Result<Pair> open_pty(Size size) {
  sys::Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) return err(sys::os_error_text(errno));
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return err(sys::os_error_text(errno));
  char name[128];
  if (int e = ::ptsname_r(master.get(), name, sizeof name); e != 0) return err(sys::os_error_text(e));
  sys::Fd child(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!child) return err(sys::os_error_text(errno));

  // Line editing in the child's terminal should treat multibyte characters as one
  // (backspace over "é" erases both bytes).
  termios tio{};
  if (::tcgetattr(child.get(), &tio) == 0) {
    tio.c_iflag |= IUTF8;
    ::tcsetattr(child.get(), TCSANOW, &tio);
  }

  Master m(std::move(master));
  TRY(m.resize(size));
  // The reader works without blocking reads (see Reader::read); the flag lives on the
  // open file, so the writer's descriptors see it too and write_all waits in poll().
  int flags = ::fcntl(m.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(m.fd(), F_SETFL, flags | O_NONBLOCK) < 0) return err(sys::os_error_text(errno));
  return Pair{std::move(m), std::move(child)};
}

Status<> Master::write_all(std::string_view data) {
  if (!fd_) return err("terminal is closed");
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_.get(), POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return err(sys::os_error_text(errno));
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return err("terminal hung up");
      continue;
    }
    return err(sys::os_error_text(n < 0 ? errno : EIO));
  }
  return {};
}

Status<> Master::resize(Size size) {
  if (!fd_) return err("terminal is closed");
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) return err(sys::os_error_text(errno));
  return {};
}

Result<sys::Fd> Master::duplicate() const {
  if (!fd_) return err("terminal is closed");
  int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return err(sys::os_error_text(errno));
  return sys::Fd(fd);
}

Result<Reader> Master::reader(std::shared_ptr<sys::StopSignal> stop) const {
  return Reader(TRY(duplicate()), std::move(stop));
}

Reader::Read Reader::read(char* buf, std::size_t cap) {
  while (fd_) {
    // Checked before every read so that a child flooding its terminal cannot keep a
    // stopped reader busy.
    if (stop_->triggered()) {
      fd_.reset();
      return {Outcome::Stopped};
    }
    ssize_t n = ::read(fd_.get(), buf, cap);
    if (n > 0) return {Outcome::Data, static_cast<std::size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p[2] = {{fd_.get(), POLLIN, 0}, {stop_->fd(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
      continue;  // data, hang-up (the next read reports it) or stop
    }
    // 0 bytes, or EIO once the child side is closed by everyone.
    break;
  }
  fd_.reset();
  return {Outcome::End};
}

std::size_t Reader::take_available(char* buf, std::size_t cap) {
  if (!fd_ || stop_->triggered()) return 0;
  while (true) {
    ssize_t n = ::read(fd_.get(), buf, cap);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace talvu::pty
