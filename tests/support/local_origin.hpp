#pragma once
// A tiny HTTP origin on a loopback address for download tests: canned replies
// by path, one connection at a time, each closed after its reply.
//
//   lorvane::test::LocalOrigin origin;
//   origin.Route("/a.png", {.headers = {{"Content-Type", "image/png"}}, .body = "png"});
//   auto url = origin.URL("/a.png");   // http://127.0.0.1:<port>/a.png

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

}  // namespace lorvane::test
