#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/system/error.hpp"
#include "platform/system/fd.hpp"
#include "platform/system/stop_signal.hpp"

namespace talvu::sys {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(Fd, ClosesWhenDroppedAndMovesOwnership) {
  auto pipe = open_pipe();
  ASSERT_TRUE(pipe.ok());
  int raw = pipe->read.get();
  {
    Fd moved = std::move(pipe->read);
    EXPECT_FALSE(pipe->read.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  int released = pipe->write.release();
  EXPECT_FALSE(pipe->write.valid());
  EXPECT_TRUE(is_open(released));
  Fd again(released);
  EXPECT_EQ(again.close_checked(), 0);
  EXPECT_FALSE(again.valid());
  EXPECT_FALSE(is_open(released));
  // Closing what is already closed is not an error of its own.
  EXPECT_EQ(again.close_checked(), 0);
}

TEST(Fd, PipeEndsAreClosedOnExec) {
  auto pipe = open_pipe();
  ASSERT_TRUE(pipe.ok());
  for (int fd : {pipe->read.get(), pipe->write.get()}) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

TEST(WriteAll, ReportsTheErrorOfAFailedWrite) {
  auto pipe = open_pipe();
  ASSERT_TRUE(pipe.ok());
  pipe->read.reset();
  // This process ignores SIGPIPE, as the application does.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(write_all(pipe->write.get(), "x"), EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(write_all(-1, "x"), EBADF);
  EXPECT_EQ(write_all(-1, ""), 0);
}

void on_signal(int) {}

// A signal that interrupts a write blocked on a full pipe makes it return early
// (a short count or EINTR); every byte must still arrive, in order.
TEST(WriteAll, ResumesAfterInterruptionsAndShortWrites) {
  struct sigaction act {
  }, old{};
  act.sa_handler = on_signal;  // no SA_RESTART: the write really is interrupted
  ::sigaction(SIGUSR1, &act, &old);
  auto pipe = open_pipe();
  ASSERT_TRUE(pipe.ok());
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

  std::atomic<bool> done{false};
  int result = -1;
  pthread_t writer_id{};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    writer_id = ::pthread_self();
    started = true;
    result = write_all(pipe->write.get(), data);
    done = true;
  });
  while (!started) std::this_thread::yield();
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(writer_id, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string got;
  char buf[1000];
  while (got.size() < data.size()) {
    ssize_t n = ::read(pipe->read.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  writer.join();
  interrupter.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == data);
}

TEST(ErrorText, NamesTheSystemMessageAndTheNumber) {
  EXPECT_EQ(error_message(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(io_error(ENOENT).to_string(), "IO error: No such file or directory (os error 2)");
  // A number the system has no name for still gives a text, not a crash.
  EXPECT_NE(os_error_text(99999).find("(os error 99999)"), std::string::npos);
}

TEST(EventFd, IsReadableFromSignalUntilDrained) {
  auto event = EventFd::create();
  ASSERT_TRUE(event.ok());
  EXPECT_FALSE(readable(event->fd()));
  event->signal();
  event->signal();
  EXPECT_TRUE(readable(event->fd()));
  event->drain();
  EXPECT_FALSE(readable(event->fd()));
  event->drain();  // draining an empty one does not block
  event->signal();
  EXPECT_TRUE(readable(event->fd()));
}

TEST(StopSignal, StaysTriggeredAndWakesAPoll) {
  auto stop = StopSignal::create();
  ASSERT_TRUE(stop.ok());
  auto signal = *stop;
  EXPECT_FALSE(signal->triggered());
  EXPECT_FALSE(readable(signal->fd()));

  std::thread waiter([signal] {
    pollfd p{signal->fd(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  });
  signal->trigger();
  waiter.join();
  signal->trigger();  // a second trigger changes nothing
  EXPECT_TRUE(signal->triggered());
  EXPECT_TRUE(readable(signal->fd()));
}

}  // namespace
}  // namespace talvu::sys
