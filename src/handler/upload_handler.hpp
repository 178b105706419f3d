#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "media/upload_service.hpp"

namespace lorvane::handler {

// Image upload and the normaliser over HTTP, on the media component's upload
// service.
class UploadHandler final {
 public:
  explicit UploadHandler(std::shared_ptr<const media::UploadService> uploads)
      : uploads_(std::move(uploads)) {}
  void UploadImage(http::Request& req, http::Response& res) const;
  void ProcessImageURL(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<const media::UploadService> uploads_;
};

std::shared_ptr<UploadHandler> NewUploadHandler(std::shared_ptr<const media::UploadService> uploads);

}  // namespace lorvane::handler
