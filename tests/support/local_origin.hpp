#pragma once
// Tiny HTTP origins on a loopback address for download tests. LocalOrigin
// gives canned replies by path, one connection at a time, each closed after
// its reply:
//
//   lorvane::test::LocalOrigin origin;
//   origin.Route("/a.png", {.headers = {{"Content-Type", "image/png"}}, .body = "png"});
//   auto url = origin.URL("/a.png");   // http://127.0.0.1:<port>/a.png
//
// HangingOrigin is a host that never answers, and tells when the downloader
// gives up on it:
//
//   lorvane::test::HangingOrigin origin;
//   ... start a download of origin.URL("/a.png") ...
//   ASSERT_TRUE(origin.WaitAccepted(1, 10s));
//   ... make the download stop ...
//   EXPECT_TRUE(origin.WaitClosed(1, 10s));

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/http_client.hpp"

namespace lorvane::test {

class LocalOrigin {
 public:
  struct Reply {
    int status = 200;
    HeaderList headers = {};
    std::string body = {};
    // Without it the body runs until the connection closes.
    bool declare_length = true;
  };

  // Listens on host (a loopback address) at an ephemeral port; throws when it
  // cannot.
  explicit LocalOrigin(std::string host = "127.0.0.1");
  ~LocalOrigin();
  LocalOrigin(const LocalOrigin&) = delete;
  LocalOrigin& operator=(const LocalOrigin&) = delete;

  // The reply for a request target (path and query as sent); unknown targets
  // get 404.
  void Route(const std::string& target, Reply reply);
  unsigned short Port() const { return port_; }
  std::string URL(std::string_view target) const;
  // How many requests arrived for a target.
  int Hits(const std::string& target) const;

 private:
  void Serve();
  void Answer(int fd);

  std::string host_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> routes_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

class HangingOrigin {
 public:
  enum class Mode {
    kAcceptsAndHangs,  // takes each connection and its request, never answers
    kNeverAccepts,     // its accept queue is full: connects hang in their handshake
  };
  // On 127.0.0.1 at an ephemeral port; throws when it cannot listen.
  explicit HangingOrigin(Mode mode = Mode::kAcceptsAndHangs);
  ~HangingOrigin();
  HangingOrigin(const HangingOrigin&) = delete;
  HangingOrigin& operator=(const HangingOrigin&) = delete;

  std::string URL(std::string_view target) const;
  // Connections taken, and of those the ones the other side has closed.
  int Accepted() const;
  int Closed() const;
  // Wait until at least n connections were taken or closed; false when the
  // timeout passes first.
  bool WaitAccepted(int n, std::chrono::milliseconds timeout) const;
  bool WaitClosed(int n, std::chrono::milliseconds timeout) const;

 private:
  void Serve();

  int listen_fd_ = -1;
  unsigned short port_ = 0;
  std::vector<int> fillers_;  // kNeverAccepts: the connections that fill the queue
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  int closed_ = 0;
  std::thread thread_;
};

}  // namespace lorvane::test
