/*
 * Turns image bytes into a file under the upload folder's month directory and returns the URL
 * clients use for it. StoreImage runs the steps in order: EnsureUploadDir creates the directory,
 * GenerateFileName hashes the time and name into a new name, WriteFile writes the bytes, and
 * StoredURL maps the directory back under kUploadDir. The extension helpers decide what a stored
 * name ends with and check the bytes against it.
 */
#include "media/store.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "utils/image_type.hpp"
#include "utils/strings.hpp"

namespace lorvane::media {

namespace {

std::string SystemError(std::string_view what, const std::string& path, int err) {
  std::string text(what);
  text += " ";
  text += path;
  text += ": ";
  text += std::strerror(err);
  return text;
}

}  // namespace

std::string_view ExtensionOf(std::string_view name) {
  // Scans from the end, so "a.b/c" yields empty rather than ".b/c", and "x.tar.png" yields ".png".
  for (std::size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return name.substr(i);
  }
  return {};
}

bool IsAcceptedExtension(std::string_view extension) {
  for (std::string_view ok : {".jpg", ".jpeg", ".png", ".gif", ".webp"})
    if (EqualsNoCase(extension, ok)) return true;
  return false;
}

std::string GenerateFileName(std::string_view name) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string text = std::to_string(nanos);
  text += "_";
  text += name;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only the first 8 of the digest's bytes become the 16 hex digits. The nanosecond time makes the
  // digest differ when the same name is stored at different moments.
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 8; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  std::string_view extension = ExtensionOf(name);
  out += extension.empty() ? std::string_view(".jpg") : extension;
  return out;
}

namespace {

// "images/2026/03" for the current local month.
std::string MonthPath() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char month[32];
  std::snprintf(month, sizeof month, "images/%04d/%02d", local.tm_year + 1900, local.tm_mon + 1);
  return month;
}

}  // namespace

std::string GetUploadPath(std::string_view folder) { return std::string(folder) + "/" + MonthPath(); }

std::string StoredURL(std::string_view folder, std::string_view directory, std::string_view file_name) {
  // Replaces the folder prefix of directory with kUploadDir, so directory must begin with folder.
  // For example, folder "/srv/up" and directory "/srv/up/images/YYYY/MM" give
  // "/uploads/images/YYYY/MM/" followed by the name.
  return LocalURL(std::string(kUploadDir) + std::string(directory.substr(folder.size())), file_name);
}

Result<void> EnsureUploadDir(std::string_view folder) {
  std::string path = GetUploadPath(folder);
  // Each level in turn, so every new directory gets 0755 (before the umask)
  // and a concurrent creator of the same level is no failure.
  for (std::size_t slash = 0; slash != std::string::npos;) {
    // Searching from slash + 1 skips a leading "/" of an absolute path, which would otherwise
    // produce an empty level. The last search finds no slash, substr keeps the whole path, and the
    // loop ends. For "uploads/images/YYYY/MM" the levels are "uploads", then "uploads/images",
    // then the year and the month.
    slash = path.find('/', slash + 1);
    std::string level = path.substr(0, slash);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
      return Error{SystemError("mkdir", level, errno)};
  }
  struct stat info {};
  // mkdir reports EEXIST for an existing file too, so the final path is checked here to be a
  // directory.
  if (::stat(path.c_str(), &info) != 0) return Error{SystemError("stat", path, errno)};
  if (!S_ISDIR(info.st_mode)) return Error{"mkdir " + path + ": not a directory"};
  return {};
}

std::string LocalURL(std::string_view directory, std::string_view file_name) {
  std::string url = "/";
  url += directory;
  url += "/";
  url += file_name;
  for (auto& c : url)
    if (c == '\\') c = '/';
  return url;
}

Result<void> WriteFile(const std::string& directory, const std::string& file_name, std::string_view data,
                       unsigned mode) {
  std::string path = directory + "/" + file_name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Error{SystemError("open", path, errno)};
  // write may accept only part of the data, so the loop writes the rest and retries calls
  // interrupted by a signal.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close can overwrite it.
      int err = errno;
      ::close(fd);
      return Error{SystemError("write", path, err)};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return Error{SystemError("close", path, errno)};
  return {};
}

bool ContentMatchesExtension(std::string_view extension, std::string_view data) {
  std::string_view type = SniffImageType(data);
  if (type.empty()) return false;
  std::string ext = ToLowerAscii(extension);
  if (ext == ".jpg" || ext == ".jpeg") return type == "image/jpeg";
  // Compares the sniffed subtype with the extension after its dot: ".PNG" becomes ".png" and
  // matches "image/png". JPEG needs the branch above because ".jpg" differs from its subtype, and
  // a lone "." fails.
  return ext.size() > 1 && type.substr(type.find('/') + 1) == std::string_view(ext).substr(1);
}

std::string_view ExtensionForType(std::string_view type) {
  auto has = [&](std::string_view s) { return type.find(s) != std::string_view::npos; };
  // The order decides which extension wins for a type that holds several of these substrings.
  if (has("jpeg") || has("jpg")) return ".jpg";
  if (has("png")) return ".png";
  if (has("gif")) return ".gif";
  if (has("webp")) return ".webp";
  return ".jpg";
}

Result<std::string> StoreImage(std::string_view data, std::string_view name, unsigned mode,
                               std::string_view folder) {
  if (auto made = EnsureUploadDir(folder); !made)
    return wrap("failed to create upload directory", made.error());
  std::string directory = GetUploadPath(folder);
  std::string file_name = GenerateFileName(name);
  if (auto written = WriteFile(directory, file_name, data, mode); !written)
    return wrap("failed to save file", written.error());
  return StoredURL(folder, directory, file_name);
}

}  // namespace lorvane::media
