#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>

namespace talvu::async {

// The asynchronous runtime: a pool of worker threads, started at first use and
// kept for the life of the process. Asynchronous commands, SSH sessions and their
// tasks run here.
class Runtime {
 public:
  static Runtime& instance();

  boost::asio::thread_pool& pool() { return pool_; }
  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  void spawn(std::function<void()> task);

 private:
  Runtime();
  boost::asio::thread_pool pool_;
};

}  // namespace talvu::async
