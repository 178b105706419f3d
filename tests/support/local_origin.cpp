#include "support/local_origin.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lorvane::test {

LocalOrigin::LocalOrigin(std::string host) : host_(std::move(host)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("local origin: not a loopback address: " + host_);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("local origin: cannot listen on " + host_);
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LocalOrigin::~LocalOrigin() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

void LocalOrigin::Route(const std::string& target, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(reply);
}

std::string LocalOrigin::URL(std::string_view target) const {
  return "http://" + host_ + ":" + std::to_string(port_) + std::string(target);
}

int LocalOrigin::Hits(const std::string& target) const {
  std::lock_guard lock(mutex_);
  auto it = hits_.find(target);
  return it == hits_.end() ? 0 : it->second;
}

void LocalOrigin::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Answer(fd);
    ::close(fd);
  }
}

void LocalOrigin::Answer(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET <target> HTTP/1.1"
  auto first = request.find(' ');
  auto second = request.find(' ', first + 1);
  std::string target = request.substr(first + 1, second - first - 1);

  Reply reply{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"};
  {
    std::lock_guard lock(mutex_);
    ++hits_[target];
    if (auto it = routes_.find(target); it != routes_.end()) reply = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.declare_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  std::string out = head + reply.body;
  std::string_view rest = out;
  // The client may stop reading at any point (a refused body): give up then.
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace lorvane::test
