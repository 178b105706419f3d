#pragma once
// Image storage: files in one folder per month under "uploads/images", named
// by a hash so that of a client's name only the extension reaches the disk,
// and the normaliser that turns data URIs and web addresses into such files.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::image {

// The bound of a multipart upload and of a download.
inline constexpr std::size_t MaxImageSize = 5 * 1024 * 1024;
inline constexpr std::string_view kUploadRoot = "uploads/images";

// The extension of a name or address: from its last "." to the end, or empty
// when a "/" or "\" comes first. Case is kept.
std::string_view ExtensionOf(std::string_view name);
// True for .jpg, .jpeg, .png, .gif and .webp in any case.
bool IsAcceptedExtension(std::string_view extension);

// 16 hex digits of MD5("<nanoseconds>_<name>") and the name's extension
// (".jpg" when it has none).
std::string GenerateFileName(std::string_view name);
// The month directory, e.g. "uploads/images/2026/03".
std::string GetUploadPath();
// Creates the month directory and its parents (bits 0755).
Result<void> EnsureUploadDir();
// "/" + directory + "/" + file name, always with "/".
std::string LocalURL(std::string_view directory, std::string_view file_name);
// Writes data to directory/file_name with the given bits, replacing a file of
// that name.
Result<void> WriteFile(const std::string& directory, const std::string& file_name, std::string_view data,
                       unsigned mode);

bool IsBase64Image(std::string_view ref);
bool IsExternalURL(std::string_view ref);
// Standard base64 with its "=" padding required; CR and LF are skipped.
Result<std::string> decodeBase64(std::string_view text);
Result<std::string> SaveBase64Image(std::string_view data_uri);

// Decides whether a download may connect to an address.
using AddressFilter = std::function<bool(const sockaddr*)>;
// False for loopback, private, shared, link-local, unique-local, multicast,
// unspecified and reserved addresses (IPv4-mapped and embedded IPv4 included),
// and for anything that is not IPv4 or IPv6.
bool IsPublicAddress(const sockaddr* address);
// The same for an address literal; false when the text is none.
bool IsPublicAddress(std::string_view address);
// The addresses downloads may reach: public ones, or any when the
// configuration lets downloads reach internal hosts.
AddressFilter DownloadAddresses(bool allow_private);

// What ends a download before its own 30 s: its request's client leaving
// (the request's context), the server stopping, and the deadline that all the
// downloads of one request share. Checked about once a second in every phase
// (name lookup, connect, waiting, body), and before a download starts.
struct DownloadStop {
  Context request;
  Context server;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Downloads an image (http or https, at most 3 redirects, 30 s in all or less
// when the stop's deadline comes first, at most MaxImageSize bytes) and
// stores it. Every connection, redirects included, goes only to addresses the
// filter allows.
Result<std::string> DownloadAndSaveImage(std::string_view url, const AddressFilter& allow,
                                         const DownloadStop& stop = {});

// How the normaliser fetches a web address: a download under the request's
// bounds (RequestDownloads in utils/image_downloads.hpp).
using Downloader = std::function<Result<std::string>(std::string_view url)>;

// Data URI: stored; web address: downloaded, or left as it is when that fails;
// anything else: left as it is.
Result<std::string> ProcessImageURL(std::string_view ref, const Downloader& download);

}  // namespace lorvane::image
