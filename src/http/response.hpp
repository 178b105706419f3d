#pragma once
// The reply a middleware or handler builds; the server turns it into the wire
// form. Plain data, so that handlers never see the HTTP library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::http {

// An open file to send as a reply body; closed when the last holder lets go.
// A small file is read whole when it is opened, so that it goes out with the
// head in one write; a larger one is read in pieces as it is sent.
class BodyFile {
 public:
  BodyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  BodyFile(int fd, std::string content)
      : fd_(fd), size_(content.size()), content_(std::move(content)), loaded_(true) {}
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  int Fd() const { return fd_; }
  std::uint64_t Size() const { return size_; }
  // Whether Content() holds the whole file.
  bool Loaded() const { return loaded_; }
  const std::string& Content() const { return content_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::string content_;
  bool loaded_ = false;
};

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in place of body when set (static files): the server streams it in
  // pieces, so a large file is never held in memory.
  std::shared_ptr<const BodyFile> file;
  // Set once a stage has answered; the router then writes nothing else.
  bool written = false;
  // Set by a handler that was asked not to block (Request::MustNotBlock) and
  // would have had to wait: the reply is dropped and the request runs again
  // where waiting is allowed. A handler defers before it changes anything.
  bool deferred = false;

  // Replaces any earlier value of the same name (names compare without case).
  void SetHeader(std::string_view name, std::string value);
  std::string_view Header(std::string_view name) const;
  // Sets status, content type and body (dropping a file), and marks the
  // reply written.
  void Send(unsigned status, std::string_view content_type, std::string body);
  // The same with a file as the body.
  void SendFile(unsigned status, std::string_view content_type, std::shared_ptr<const BodyFile> file);
};

}  // namespace lorvane::http
