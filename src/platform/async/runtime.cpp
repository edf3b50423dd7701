#include "platform/async/runtime.hpp"

#include <boost/asio/post.hpp>
#include <thread>

namespace talvu::async {

namespace {
// Workers block on local disk and git inside tasks, so keep a few even on 2 cores.
std::size_t worker_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : pool_(worker_count()) {}

Runtime& Runtime::instance() {
  // Never destroyed: tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { boost::asio::post(pool_, std::move(task)); }

}  // namespace talvu::async
