#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>

namespace talvu::async {

class WaitingLane;

// The asynchronous runtime: a pool of worker threads, started at first use and
// kept for the life of the process. Asynchronous commands, SSH sessions and their
// tasks run here.
//
// Work that waits on a remote peer (a command on an SSH connection) runs on a lane
// of its own, so that however many such waits a slow or stalled connection piles
// up, local commands always find a free worker.
class Runtime {
 public:
  static Runtime& instance();

  boost::asio::thread_pool& pool() { return pool_; }
  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  void spawn(std::function<void()> task);
  // Runs `task` on the lane for work that waits on a remote peer.
  void spawn_waiting(std::function<void()> task);

 private:
  Runtime();
  boost::asio::thread_pool pool_;
  std::unique_ptr<WaitingLane> waiting_;
};

}  // namespace talvu::async
