#pragma once

// A small HTTP/1.1 server on 127.0.0.1 at a free port that records every request it
// receives. In holding mode it accepts and reads requests but answers none until
// release(), which stands in for a silent or overloaded endpoint.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvu::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class LoopbackServer {
 public:
  enum class Mode { Answer, Hold };
  explicit LoopbackServer(Mode mode = Mode::Answer);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string dsn(const std::string& key = "pubkey1", const std::string& project = "42") const;

  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout);
  std::vector<HttpRequest> requests();
  void release();

 private:
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  Mode mode_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HttpRequest> requests_;
  bool released_ = false;
  bool stop_ = false;
  bool serving_ = false;
  std::thread thread_;
};

}  // namespace talvu::testing
