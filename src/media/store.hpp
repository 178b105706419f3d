#pragma once
// Image storage: files in one folder per month under "images" in the upload
// folder ("uploads" unless UPLOAD_DIR names another), named by a hash so that
// of a client's name only the extension reaches the disk. Their addresses are
// /uploads/images/YYYY/MM/<name> wherever the folder is.

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorvane::media {

// The bound of a multipart upload and of a download.
inline constexpr std::size_t MaxImageSize = 5 * 1024 * 1024;
inline constexpr std::string_view kUploadDir = "uploads";
inline constexpr std::string_view kUploadRoot = "uploads/images";

// The extension of a name or address: from its last "." to the end, or empty
// when a "/" or "\" comes first. Case is kept.
std::string_view ExtensionOf(std::string_view name);
// True for .jpg, .jpeg, .png, .gif and .webp in any case.
bool IsAcceptedExtension(std::string_view extension);
// The message that refuses an image of another format than accepted ones.
inline constexpr std::string_view kUnsupportedFormat = "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP";
// Whether data begins as the accepted format that extension names (.jpg and
// .jpeg: JPEG, .png, .gif, .webp; any case). False for other extensions.
bool ContentMatchesExtension(std::string_view extension, std::string_view data);
// The extension for a media type or data URI header, by the substrings it
// holds; anything unknown is stored as .jpg.
std::string_view ExtensionForType(std::string_view type);

// 16 hex digits of MD5("<nanoseconds>_<name>") and the name's extension
// (".jpg" when it has none).
std::string GenerateFileName(std::string_view name);
// The month directory in an upload folder, e.g. "uploads/images/2026/03".
std::string GetUploadPath(std::string_view folder = kUploadDir);
// Creates the month directory and its parents (bits 0755).
Result<void> EnsureUploadDir(std::string_view folder = kUploadDir);
// The address of a file stored in a directory of the upload folder:
// "/uploads/images/2026/03/<name>" for "<folder>/images/2026/03".
std::string StoredURL(std::string_view folder, std::string_view directory, std::string_view file_name);
// "/" + directory + "/" + file name, always with "/".
std::string LocalURL(std::string_view directory, std::string_view file_name);
// Writes data to directory/file_name with the given bits, replacing a file of
// that name.
Result<void> WriteFile(const std::string& directory, const std::string& file_name, std::string_view data,
                       unsigned mode);

// Stores bytes with the given bits in this month's directory of the upload
// folder under a name generated from name (of which only the extension
// shows); the local URL. Errors say which step failed: "failed to create
// upload directory: ..." or "failed to save file: ...".
Result<std::string> StoreImage(std::string_view data, std::string_view name, unsigned mode,
                               std::string_view folder = kUploadDir);

}  // namespace lorvane::media
