#pragma once
// What the upload routes and the tool submissions do with images: multipart
// uploads stored as they come, and image references (data URIs, web
// addresses) normalised into stored files.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/download_gate.hpp"
#include "media/downloader.hpp"
#include "media/store.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::media {

bool IsBase64Image(std::string_view ref);
bool IsExternalURL(std::string_view ref);
// Stores the bytes of a "data:image/...;base64,..." URI with the extension
// its header names, in the upload folder; the local URL.
Result<std::string> SaveBase64Image(std::string_view data_uri, std::string_view folder = kUploadDir);

// Data URI: stored; web address: downloaded, or left as it is when that fails;
// anything else: left as it is.
Result<std::string> ProcessImageURL(std::string_view ref, const Downloader& download,
                                    std::string_view folder = kUploadDir);

// The normaliser for one request: its downloads share the request's bounds
// (RequestDownloads) and run one after another.
class RequestImages {
 public:
  RequestImages(DownloadGate& gate, const Context& ctx, std::int64_t account, std::string folder)
      : downloads_(gate, ctx, account, folder), folder_(std::move(folder)) {}

  // ProcessImageURL under the request's bounds.
  Result<std::string> ProcessImageURL(std::string_view ref);

 private:
  RequestDownloads downloads_;
  std::string folder_;
};

class UploadService {
 public:
  // downloads bounds every download of the normaliser; folder is the upload
  // folder that every stored image goes to.
  UploadService(std::shared_ptr<DownloadGate> downloads, std::string folder = std::string(kUploadDir))
      : downloads_(std::move(downloads)), folder_(std::move(folder)) {}

  // The upload folder, which the static route serves under /uploads.
  const std::string& Folder() const { return folder_; }

  // Stores a multipart upload (bits 0666) under a generated name that keeps
  // the client's extension as typed (.JPG stays .JPG); the local URL. Too
  // large or not an image extension is invalid input; a directory or file
  // that cannot be written is an internal error with the cause for the log.
  Result<std::string> SaveUpload(std::string_view filename, std::string_view data) const;

  // The normaliser for one request; account is the caller's, counted against
  // the per-account bound of downloads.
  RequestImages ForRequest(const Context& ctx, std::int64_t account) const {
    return RequestImages(*downloads_, ctx, account, folder_);
  }

 private:
  std::shared_ptr<DownloadGate> downloads_;
  std::string folder_;
};

}  // namespace lorvane::media
