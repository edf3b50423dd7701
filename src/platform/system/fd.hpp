#pragma once

#include <unistd.h>

#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace talvu::sys {

// Owns one file descriptor and closes it when dropped. Copying makes no sense for a
// descriptor, so only moves are allowed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and returns the error of close itself, 0 when there was none: some
  // file systems (NFS) only report a failed write here.
  int close_checked();

 private:
  int fd_ = -1;
};

// Both ends of a pipe, each closed on exec.
struct Pipe {
  Fd read;
  Fd write;
};
// Fails with the error number.
Result<Pipe, int> open_pipe();

// Writes all of `data`, resuming after interruptions and short writes; returns the
// error number of a failed write, or 0.
int write_all(int fd, std::string_view data);

}  // namespace talvu::sys
