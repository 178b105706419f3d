#pragma once

#include <memory>

#include "http/request.hpp"
#include "http/response.hpp"
#include "utils/image_downloads.hpp"

namespace lorvane::handler {

// Image upload and the normaliser over HTTP. It calls the image functions
// directly; it holds only the gate that bounds the server's downloads.
class UploadHandler final {
 public:
  explicit UploadHandler(std::shared_ptr<image::DownloadGate> downloads) : downloads_(std::move(downloads)) {}
  void UploadImage(http::Request& req, http::Response& res) const;
  void ProcessImageURL(http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<image::DownloadGate> downloads_;
};

std::shared_ptr<UploadHandler> NewUploadHandler(std::shared_ptr<image::DownloadGate> downloads);

}  // namespace lorvane::handler
