#include "http/static_files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

// Files up to this size are read whole when opened and go out with the head
// in one write; the images the catalogue stores are well under it.
constexpr std::uint64_t kLoadedMax = 128 * 1024;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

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

// Reads size bytes from the start of the file; only from the page cache when
// nowait is set. Anything short of size (a file that changed, or bytes not in
// memory) is a failure.
std::optional<std::string> ReadStart(int fd, std::size_t size, bool nowait) {
  std::string bytes(size, '\0');
  iovec into{bytes.data(), size};
  ssize_t n = ::preadv2(fd, &into, 1, 0, nowait ? RWF_NOWAIT : 0);
  if (n < 0 || static_cast<std::size_t>(n) != size) return std::nullopt;
  return bytes;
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

// Opens path below the directory dir without leaving it and from the name
// cache alone: any step that would wait for the disk fails with EAGAIN.
int OpenCached(int dir, const char* path, std::uint64_t flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = flags | O_CLOEXEC | O_NOFOLLOW;
  how.resolve = resolve | RESOLVE_CACHED;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// Answers with the file (its head, or the whole of a small file) read into
// memory, or 404; the file has been checked to be regular.
void Answer(int fd, const struct stat& info, std::string_view relative_path, bool head, bool nowait,
            Response& res) {
  auto size = static_cast<std::uint64_t>(info.st_size);
  std::shared_ptr<BodyFile> file;
  std::optional<std::string> start;
  if (size <= kLoadedMax) {
    start = ReadStart(fd, static_cast<std::size_t>(size), nowait);
    ::close(fd);  // all of it is read (or the answer waits for a worker)
    if (start) file = std::make_shared<BodyFile>(-1, std::move(*start));
  } else {
    file = std::make_shared<BodyFile>(fd, size);  // owns the descriptor from here on
    start = ReadStart(fd, 512, nowait);
  }
  if (!start) return nowait ? void(res.deferred = true) : NotFound(res);
  std::string_view first_bytes = std::string_view(file->Loaded() ? file->Content() : *start).substr(0, 512);

  res.SetHeader("Last-Modified", HttpDate(info.st_mtime));
  // Stored files come from clients; keep browsers from running them as pages.
  res.SetHeader("X-Content-Type-Options", "nosniff");
  res.SetHeader("Content-Security-Policy", "sandbox");
  std::string type = ContentTypeFor(relative_path, first_bytes);
  if (head) {
    // The server keeps an explicit Content-Length for HEAD replies.
    res.SetHeader("Content-Length", std::to_string(size));
    res.Send(200, type, "");
  } else {
    res.SendFile(200, type, std::move(file));
  }
}

// The I/O thread's way: names, inode and bytes all from memory, or the
// request is deferred to a worker (which takes the way below). Containment is
// the kernel's (RESOLVE_BENEATH); anything unusual (a link, a kernel without
// openat2) is left to the worker too.
void ServeFromMemory(const std::string& directory, std::string_view relative_path, bool head, Response& res) {
  Descriptor dir(OpenCached(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY, 0));
  std::string relative(relative_path);
  const std::uint64_t beneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The type is checked on a path-only descriptor first: opening a device
  // or a FIFO for reading can act on it.
  Descriptor path(dir.fd < 0 ? -1 : OpenCached(dir.fd, relative.c_str(), O_PATH, beneath));
  struct stat named {};
  if (path.fd < 0 || ::fstat(path.fd, &named) != 0 || !S_ISREG(named.st_mode)) {
    res.deferred = true;
    return;
  }
  Descriptor file(OpenCached(dir.fd, relative.c_str(), O_RDONLY | O_NONBLOCK, beneath));
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || info.st_dev != named.st_dev ||
      info.st_ino != named.st_ino) {
    res.deferred = true;
    return;
  }
  Answer(file.Release(), info, relative_path, head, true, res);
}

}  // namespace

void ServeFile(const std::string& directory, std::string_view relative_path, bool head, bool must_not_block,
               Response& res) {
  if (!IsSafeRelativePath(relative_path)) return NotFound(res);
  if (must_not_block) return ServeFromMemory(directory, relative_path, head, res);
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
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return NotFound(res);
  }
  Answer(fd, info, relative_path, head, false, res);
}

}  // namespace lorvane::http
