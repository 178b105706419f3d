#pragma once
// The reply a middleware or handler builds; the server turns it into the wire
// form. Plain data, so that handlers never see the HTTP library.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::http {

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set once a stage has answered; the router then writes nothing else.
  bool written = false;

  // Replaces any earlier value of the same name (names compare without case).
  void SetHeader(std::string_view name, std::string value);
  std::string_view Header(std::string_view name) const;
  // Sets status, content type and body, and marks the reply written.
  void Send(unsigned status, std::string_view content_type, std::string body);
};

}  // namespace lorvane::http
