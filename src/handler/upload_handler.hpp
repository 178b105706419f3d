#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::handler {

// Image upload and the normaliser over HTTP. It holds nothing: it calls the
// image functions directly.
class UploadHandler final {
 public:
  void UploadImage(http::Request& req, http::Response& res) const;
  void ProcessImageURL(http::Request& req, http::Response& res) const;
};

std::shared_ptr<UploadHandler> NewUploadHandler();

}  // namespace lorvane::handler
