/*
 * Turns image references and uploaded files into stored images and returns their local URLs. A
 * data URI is split at its comma, decoded and handed to StoreImage. A web address goes to the
 * downloader callback. RequestImages binds that callback to the request's downloads and folder.
 * SaveUpload checks size, extension and leading bytes before it creates the folder and writes the
 * file under a generated name.
 */
#include "media/upload_service.hpp"

#include "media/store.hpp"
#include "utils/base64.hpp"

namespace lorvane::media {

bool IsBase64Image(std::string_view ref) { return ref.starts_with("data:image/"); }

bool IsExternalURL(std::string_view ref) {
  return !IsBase64Image(ref) && (ref.starts_with("http://") || ref.starts_with("https://"));
}

Result<std::string> SaveBase64Image(std::string_view data_uri, std::string_view folder) {
  auto comma = data_uri.find(',');
  // Exactly one comma is accepted, so "data:image/png;base64,AAA,BBB" is refused before any
  // decoding.
  if (comma == std::string_view::npos || data_uri.find(',', comma + 1) != std::string_view::npos)
    return Error{"invalid base64 format"};
  // The header is the text before the comma, the part ExtensionForType reads.
  std::string_view header = data_uri.substr(0, comma);
  auto bytes = base64::Decode(data_uri.substr(comma + 1));
  if (!bytes) return wrap("failed to decode base64", bytes.error());
  // The second argument joins "base64" with whatever extension the header yields.
  return StoreImage(*bytes, std::string("base64") + std::string(ExtensionForType(header)), 0644, folder);
}

Result<std::string> ProcessImageURL(std::string_view ref, const Downloader& download,
                                    std::string_view folder) {
  // An empty reference is a success with an empty string, not an error.
  if (ref.empty()) return std::string();
  if (IsBase64Image(ref)) {
    auto saved = SaveBase64Image(ref, folder);
    // Unlike a failed download, a data URI that cannot be stored fails the whole call.
    if (!saved) return wrap("failed to save base64 image", saved.error());
    return saved;
  }
  if (IsExternalURL(ref)) {
    // A failed download keeps the reference, silently.
    auto saved = download(ref);
    if (saved) return saved;
  }
  return std::string(ref);
}

Result<std::string> RequestImages::ProcessImageURL(std::string_view ref) {
  // The lambda captures this, so it must not be kept beyond this call.
  return media::ProcessImageURL(
      ref, [this](std::string_view url) { return downloads_.Download(url); }, folder_);
}

Result<std::string> UploadService::SaveUpload(std::string_view filename, std::string_view data) const {
  // Size is checked first, so an oversized body never reaches format checks or disk.
  if (data.size() > MaxImageSize) return InvalidInput("图片大小不能超过5MB");
  // The name claims a format; the first bytes must show it.
  if (!IsAcceptedExtension(ExtensionOf(filename)) || !ContentMatchesExtension(ExtensionOf(filename), data))
    return InvalidInput(std::string(kUnsupportedFormat));
  // Folder and write failures keep the underlying message as the fourth field.
  if (auto made = EnsureUploadDir(folder_); !made)
    return Error{"创建上传目录失败", 0, ErrorKind::Internal, made.error().message};
  std::string directory = GetUploadPath(folder_);
  std::string name = GenerateFileName(filename);
  if (auto written = WriteFile(directory, name, data, 0666); !written)
    return Error{"保存文件失败", 0, ErrorKind::Internal, written.error().message};
  // The URL is built from the folder, the resolved directory and the generated name together.
  return StoredURL(folder_, directory, name);
}

}  // namespace lorvane::media
