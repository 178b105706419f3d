#include "http/static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "http/http_date.hpp"
#include "utils/image_type.hpp"
#include "utils/strings.hpp"

namespace lorvane::http {
namespace {

void NotFound(Response& res) { res.Send(404, "text/plain", "404 page not found"); }

// Refuses anything that could name a place outside the directory before the
// file system is asked at all; the realpath check below covers symlinks.
bool IsSafeRelativePath(std::string_view path) {
  if (path.empty()) return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  while (true) {
    auto slash = path.find('/');
    if (path.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool IsInside(const std::string& base, const std::string& resolved) {
  if (base == "/") return resolved.size() > 1;
  return resolved.size() > base.size() && resolved.compare(0, base.size(), base) == 0 &&
         resolved[base.size()] == '/';
}

// The first bytes of the file, for telling its type by content.
std::optional<std::string> ReadHead(int fd) {
  std::string head(512, '\0');
  ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (n < 0) return std::nullopt;
  head.resize(static_cast<std::size_t>(n));
  return head;
}

std::string LowerExtension(std::string_view filename) {
  auto slash = filename.rfind('/');
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  auto dot = filename.rfind('.');
  if (dot == std::string_view::npos) return {};
  return ToLowerAscii(filename.substr(dot + 1));
}

std::string ContentTypeFor(std::string_view filename, std::string_view head_bytes) {
  struct ByExtension {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr ByExtension kByExtension[] = {
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
  };
  std::string ext = LowerExtension(filename);
  for (const auto& entry : kByExtension) {
    if (entry.ext == ext) return std::string(entry.type);
  }

  // Stored names may carry odd extensions (a downloaded address keeps its
  // own), so look at the first bytes before giving up.
  if (auto image = SniffImageType(head_bytes); !image.empty()) return std::string(image);
  if (head_bytes.starts_with("%PDF-")) return "application/pdf";
  return "application/octet-stream";
}

}  // namespace

void ServeFile(const std::string& directory, std::string_view relative_path, bool head, Response& res) {
  if (!IsSafeRelativePath(relative_path)) return NotFound(res);
  auto base = RealPath(directory);
  auto resolved = RealPath(directory + "/" + std::string(relative_path));
  // A symlink (or anything else) that resolves outside the directory is
  // treated as missing.
  if (!base || !resolved || !IsInside(*base, *resolved)) return NotFound(res);

  // Only regular files are served. Opening a FIFO or a device can block or
  // act on the device, so the type is checked before the open, and the open
  // itself never waits (O_NONBLOCK) in case the file was swapped since.
  // O_NOFOLLOW: the resolved path has no links left; one swapped in since
  // is refused rather than followed.
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return NotFound(res);
  int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return NotFound(res);
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Owns the descriptor from here on, whatever the answer.
  auto file = std::make_shared<BodyFile>(fd, regular ? static_cast<std::uint64_t>(info.st_size) : 0);
  if (!regular) return NotFound(res);
  auto first_bytes = ReadHead(fd);
  if (!first_bytes) return NotFound(res);

  res.SetHeader("Last-Modified", HttpDate(info.st_mtime));
  // Stored files come from clients; keep browsers from running them as pages.
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetHeader("Content-Security-Policy", "sandbox");
  std::string type = ContentTypeFor(relative_path, *first_bytes);
  if (head) {
    // The server keeps an explicit Content-Length for HEAD replies.
    res.SetHeader("Content-Length", std::to_string(file->Size()));
    res.Send(200, type, "");
  } else {
    res.SendFile(200, type, std::move(file));
  }
}

}  // namespace lorvane::http
