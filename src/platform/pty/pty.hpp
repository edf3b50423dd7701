#pragma once

// Pseudo-terminals: a pair is opened with a size, the child side goes to the child
// process, and the master side stays with us for writing, resizing and reading.
// Reading happens through a Reader, which owns a descriptor of its own so that a
// reader thread never shares one with the commands; a sys::StopSignal lets the owner stop
// the reader at any time, after which the reader drops its descriptor.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"

namespace talvu::pty {

struct Size {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

class Reader;

// The master side of a pseudo-terminal.
class Master {
 public:
  Master() = default;
  explicit Master(sys::Fd fd) : fd_(std::move(fd)) {}

  // Writes every byte, waiting for room when the terminal's input queue is full.
  Status<> write_all(std::string_view data);
  Status<> resize(Size size);
  // A descriptor of its own for this master (non-blocking, like ours).
  Result<sys::Fd> duplicate() const;
  // A reader with its own descriptor of this master, stopped by `stop`.
  Result<Reader> reader(std::shared_ptr<sys::StopSignal> stop) const;
  // Closes our descriptor; readers keep theirs until they stop.
  void close() { fd_.reset(); }
  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

 private:
  sys::Fd fd_;
};

struct Pair {
  Master master;
  sys::Fd child;  // the terminal side; give it to the child and drop it right after
};

// Opens a pseudo-terminal of the given size (pixel sizes 0).
Result<Pair> open_pty(Size size);

// Reads the master eagerly: every read takes what is there (up to the buffer), and
// only an empty terminal makes it wait, in poll(), together with the stop signal.
class Reader {
 public:
  enum class Outcome { Data, End, Stopped };
  struct Read {
    Outcome outcome;
    std::size_t size = 0;  // bytes read for Data
  };

  Reader(sys::Fd fd, std::shared_ptr<sys::StopSignal> stop) : fd_(std::move(fd)), stop_(std::move(stop)) {}

  // Blocks until bytes arrive (Data), the child side is gone or a read fails (End),
  // or the stop signal fires (Stopped). After End or Stopped the descriptor is
  // closed.
  Read read(char* buf, std::size_t cap);
  // What can be read right now without waiting, up to `cap` bytes; 0 when nothing
  // is there (an end is left for the next read() to report).
  std::size_t take_available(char* buf, std::size_t cap);

 private:
  sys::Fd fd_;
  std::shared_ptr<sys::StopSignal> stop_;
};

}  // namespace talvu::pty
