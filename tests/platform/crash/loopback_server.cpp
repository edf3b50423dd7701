#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace talvu::testing {

LoopbackServer::LoopbackServer(Mode mode) : mode_(mode) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
  // A death test forks this process: were the thread still starting, it could hold
  // the sanitizer's allocator lock, and the child would wait on it for ever (caught
  // hanging in OpenSSL's set-up, or its report never sent). Serving, it allocates
  // nothing until a request comes.
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return serving_; });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  close(listen_fd_);
}

std::string LoopbackServer::dsn(const std::string& key, const std::string& project) const {
  return "http://" + key + "@127.0.0.1:" + std::to_string(port_) + "/" + project;
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<HttpRequest> LoopbackServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void LoopbackServer::serve() {
  {
    std::lock_guard lock(mutex_);
    serving_ = true;
  }
  changed_.notify_all();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    close(fd);
  }
}

void LoopbackServer::handle(int fd) {
  std::string data;
  std::size_t header_end = std::string::npos;
  std::size_t want = std::string::npos;
  char buf[8192];
  while (want == std::string::npos || data.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
    if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
      std::size_t length = 0;
      std::string lower;
      for (char c : data.substr(0, header_end)) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) length = std::stoul(lower.substr(at + 17));
      want = header_end + 4 + length;
    }
  }

  HttpRequest req;
  std::string head = data.substr(0, header_end);
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  req.method = request_line.substr(0, request_line.find(' '));
  req.target = request_line.substr(req.method.size() + 1, request_line.rfind(' ') - req.method.size() - 1);
  std::size_t pos = line_end;
  while (pos != std::string::npos && pos < head.size()) {
    std::size_t start = pos + 2;
    std::size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name;
      for (char c : line.substr(0, colon)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers[name] = value;
    }
    pos = end;
  }
  req.body = data.substr(header_end + 4);

  {
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(req));
    changed_.notify_all();
    if (mode_ == Mode::Hold) changed_.wait(lock, [this] { return released_ || stop_; });
  }
  static const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  (void)!write(fd, answer.data(), answer.size());
}

}  // namespace talvu::testing
