/*
 * Runs small HTTP servers on loopback for download tests, each on a background thread that the
 * constructor starts and the destructor stops through an atomic flag checked every 50 ms.
 * LocalOrigin serves one connection at a time: Answer reads up to the blank line after the request
 * head, takes the target between the first two spaces, counts the hit, sends the routed Reply or a
 * 404, and the connection is then closed. HangingOrigin either leaves its accept queue filled by
 * two unanswered connects, or accepts connections, reads and drops their data, and counts those
 * taken and closed under a mutex, waking waiters through a condition variable.
 */
#include "support/local_origin.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace lorvane::test {

LocalOrigin::LocalOrigin(std::string host) : host_(std::move(host)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("local origin: not a loopback address: " + host_);
  socklen_t len = sizeof addr;
  // Binding port 0 lets the kernel choose one; getsockname reads the chosen port back into addr.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("local origin: cannot listen on " + host_);
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts only after listen_fd_ and port_ are set, because Serve uses them through
  // this.
  thread_ = std::thread([this] { Serve(); });
}

LocalOrigin::~LocalOrigin() {
  // Serve sees stop_ within one 50 ms poll; an Answer in progress is bounded by the 5-second
  // socket timeouts.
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
    // These limits keep a silent or non-reading client from holding the single serving thread for
    // longer than 5 seconds per call.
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
  // Only the head is read; any request body is left unread.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET <target> HTTP/1.1"
  auto first = request.find(' ');
  auto second = request.find(' ', first + 1);
  // For "GET /a.png?x=1 HTTP/1.1" the target is "/a.png?x=1", the same key Route and Hits use.
  std::string target = request.substr(first + 1, second - first - 1);

  Reply reply{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"};
  {
    std::lock_guard lock(mutex_);
    // Every request is counted, including ones answered with 404.
    ++hits_[target];
    // The reply is copied under the lock, so Route can change routes_ while it is being sent.
    if (auto it = routes_.find(target); it != routes_.end()) reply = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  // With declare_length false no length is sent, and the close after Answer ends the body.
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

namespace {

// A listening socket on 127.0.0.1 at an ephemeral port; its port goes to port.
int ListenOnLoopback(int backlog, unsigned short& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("hanging origin: cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

HangingOrigin::HangingOrigin(Mode mode) {
  if (mode == Mode::kNeverAccepts) {
    // Backlog 0 holds one finished handshake; with it taken, the kernel drops
    // further SYNs, so a client's connect waits in its handshake.
    listen_fd_ = ListenOnLoopback(0, port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    // Both connects are non-blocking and not waited for; their sockets stay open in fillers_ until
    // the destructor so the queue stays taken.
    for (int i = 0; i < 2; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
    // No thread runs in this mode, so accepted_ and closed_ stay 0.
    return;
  }
  listen_fd_ = ListenOnLoopback(128, port_);
  thread_ = std::thread([this] { Serve(); });
}

HangingOrigin::~HangingOrigin() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

std::string HangingOrigin::URL(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

int HangingOrigin::Accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int HangingOrigin::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool HangingOrigin::WaitAccepted(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate guards against spurious wakeups; false comes back only when the timeout passes
  // with the count still below n.
  return changed_.wait_for(lock, timeout, [&] { return accepted_ >= n; });
}

bool HangingOrigin::WaitClosed(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed_ >= n; });
}

// Takes connections, reads and drops what they send, and notices their end.
void HangingOrigin::Serve() {
  // Slot 0 is always the listening socket; client sockets follow, so loops over clients start at
  // 1.
  std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
  while (!stop_) {
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        fds.push_back({fd, POLLIN, 0});
        std::lock_guard lock(mutex_);
        ++accepted_;
        changed_.notify_all();
      }
    }
    for (std::size_t i = 1; i < fds.size();) {
      char buffer[4096];
      // A socket with no events counts as n 1, still open, without calling recv.
      ssize_t n = fds[i].revents == 0 ? 1 : ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
        ++i;
        continue;
      }
      // End of stream or an error: the client has gone.
      ::close(fds[i].fd);
      // i is not advanced after erase, because the next socket has moved into slot i.
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      std::lock_guard lock(mutex_);
      ++closed_;
      changed_.notify_all();
    }
  }
  // Connections still open at stop are closed without being counted in closed_.
  for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
}

}  // namespace lorvane::test
