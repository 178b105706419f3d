#include "utils/image.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "utils/strings.hpp"

namespace lorvane::image {

namespace {

constexpr long kDownloadTimeoutMs = 30'000;
constexpr long kMaxRedirects = 3;

std::string SystemError(std::string_view what, const std::string& path, int err) {
  std::string text(what);
  text += " ";
  text += path;
  text += ": ";
  text += std::strerror(err);
  return text;
}

// The extension for a media type or data URI header, by the substrings it
// holds; anything unknown is stored as .jpg.
std::string_view ExtensionForType(std::string_view type) {
  auto has = [&](std::string_view s) { return type.find(s) != std::string_view::npos; };
  if (has("jpeg") || has("jpg")) return ".jpg";
  if (has("png")) return ".png";
  if (has("gif")) return ".gif";
  if (has("webp")) return ".webp";
  return ".jpg";
}

// Stores bytes under a generated name in this month's directory; the name is
// made from synthetic + extension.
Result<std::string> Store(std::string_view data, std::string_view synthetic, std::string_view extension) {
  if (auto made = EnsureUploadDir(); !made) return wrap("failed to create upload directory", made.error());
  std::string directory = GetUploadPath();
  std::string name = GenerateFileName(std::string(synthetic) + std::string(extension));
  if (auto written = WriteFile(directory, name, data, 0644); !written)
    return wrap("failed to save file", written.error());
  return LocalURL(directory, name);
}

bool InPrefix(const unsigned char* bytes, const unsigned char* prefix, unsigned bits) {
  for (unsigned i = 0; i < bits; ++i) {
    unsigned mask = 0x80u >> (i % 8);
    if ((bytes[i / 8] & mask) != (prefix[i / 8] & mask)) return false;
  }
  return true;
}

bool IsPublicIPv4(const unsigned char* a) {
  struct Range {
    std::array<unsigned char, 4> prefix;
    unsigned bits;
  };
  static constexpr std::array<Range, 11> kInternal{{
      {{0, 0, 0, 0}, 8},       // "this network", unspecified
      {{10, 0, 0, 0}, 8},      // private
      {{100, 64, 0, 0}, 10},   // shared (carrier-grade NAT)
      {{127, 0, 0, 0}, 8},     // loopback
      {{169, 254, 0, 0}, 16},  // link-local
      {{172, 16, 0, 0}, 12},   // private
      {{192, 0, 0, 0}, 24},    // protocol assignments
      {{192, 168, 0, 0}, 16},  // private
      {{198, 18, 0, 0}, 15},   // benchmarking
      {{224, 0, 0, 0}, 4},     // multicast
      {{240, 0, 0, 0}, 4},     // reserved, broadcast
  }};
  for (const auto& r : kInternal)
    if (InPrefix(a, r.prefix.data(), r.bits)) return false;
  return true;
}

bool IsPublicIPv6(const unsigned char* a) {
  static constexpr unsigned char kMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr unsigned char kNat64[16] = {0x00, 0x64, 0xff, 0x9b};
  static constexpr unsigned char k6to4[16] = {0x20, 0x02};
  static constexpr unsigned char kZero[16] = {};
  static constexpr unsigned char kUniqueLocal[16] = {0xfc};
  static constexpr unsigned char kLinkLocal[16] = {0xfe, 0x80};
  static constexpr unsigned char kSiteLocal[16] = {0xfe, 0xc0};
  static constexpr unsigned char kMulticast[16] = {0xff};
  // Addresses that carry an IPv4 address are judged by it.
  if (InPrefix(a, kMapped, 96) || InPrefix(a, kNat64, 96)) return IsPublicIPv4(a + 12);
  if (InPrefix(a, k6to4, 16)) return IsPublicIPv4(a + 2);
  // ::/96 holds the unspecified address, loopback and the old IPv4-compatible form.
  if (InPrefix(a, kZero, 96)) return false;
  return !InPrefix(a, kUniqueLocal, 7) && !InPrefix(a, kLinkLocal, 10) && !InPrefix(a, kSiteLocal, 10) &&
         !InPrefix(a, kMulticast, 8);
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Why a download was stopped before its end, or empty while it may go on.
std::string_view StopReason(const DownloadStop& stop) {
  if (stop.request.Cancelled()) return "request cancelled";
  if (stop.server.Cancelled()) return "the server is stopping";
  return {};
}

// One download in flight: what libcurl reports back through its callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const AddressFilter* allow = nullptr;
  const DownloadStop* stop = nullptr;
  std::string refused_address;  // a connection the filter refused
  bool body_started = false;
  bool unwanted = false;  // the response failed a check before its body was read
  bool too_large = false;
  std::string body;
};

// Opens the socket of every connection, redirects included, only for an
// address the filter allows: the check sees the address actually connected,
// after name resolution.
curl_socket_t OpenSocket(void* clientp, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(clientp);
  if (!(*t->allow)(&address->addr)) {
    t->refused_address = AddressText(&address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

bool IsImageType(const char* type) { return type != nullptr && std::string_view(type).starts_with("image/"); }

// Checks the response before any of its body is kept, then keeps at most
// MaxImageSize + 1 bytes: one byte past the bound proves it too large, so the
// transfer stops there whatever length the peer declared.
size_t WriteBody(char* data, size_t size, size_t count, void* clientp) {
  auto* t = static_cast<Transfer*>(clientp);
  if (!t->body_started) {
    t->body_started = true;
    long status = 0;
    char* type = nullptr;
    curl_off_t declared = -1;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_TYPE, &type);
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (status != 200 || !IsImageType(type) || declared > static_cast<curl_off_t>(MaxImageSize)) {
      t->unwanted = true;
      return 0;
    }
  }
  const std::size_t limit = MaxImageSize + 1;
  std::size_t n = size * count;
  t->body.append(data, std::min(n, limit - t->body.size()));
  if (t->body.size() > MaxImageSize) {
    t->too_large = true;
    return 0;
  }
  return n;
}

// libcurl calls this about once a second or more often in every phase of a
// transfer, name lookup and connect included; a non-zero answer ends it.
int CheckStop(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(clientp);
  return StopReason(*t->stop).empty() ? 0 : 1;
}

struct CurlCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The address without its query and fragment.
std::string_view AddressPath(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

std::string_view ExtensionOf(std::string_view name) {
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

std::string GetUploadPath() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char month[32];
  std::snprintf(month, sizeof month, "/%04d/%02d", local.tm_year + 1900, local.tm_mon + 1);
  return std::string(kUploadRoot) + month;
}

Result<void> EnsureUploadDir() {
  std::string path = GetUploadPath();
  // Each level in turn, so every new directory gets 0755 (before the umask)
  // and a concurrent creator of the same level is no failure.
  for (std::size_t slash = 0; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    std::string level = path.substr(0, slash);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
      return Error{SystemError("mkdir", level, errno)};
  }
  struct stat info {};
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
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Error{SystemError("write", path, err)};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return Error{SystemError("close", path, errno)};
  return {};
}

bool IsBase64Image(std::string_view ref) { return ref.starts_with("data:image/"); }

bool IsExternalURL(std::string_view ref) {
  return !IsBase64Image(ref) && (ref.starts_with("http://") || ref.starts_with("https://"));
}

Result<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0) return Error{"illegal base64 data: length is not a multiple of 4"};

  // Only the last group may end in padding: "xxx=" or "xx==".
  std::size_t padding = 0;
  if (!clean.empty() && clean.back() == '=') padding = clean[clean.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    std::size_t digits = i + 4 == clean.size() ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int v = j < digits ? value(clean[i + j]) : 0;
      if (v < 0) return Error{"illegal base64 data at input byte " + std::to_string(i + j)};
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out += static_cast<char>((group >> 16) & 0xff);
    if (digits > 2) out += static_cast<char>((group >> 8) & 0xff);
    if (digits > 3) out += static_cast<char>(group & 0xff);
  }
  return out;
}

Result<std::string> SaveBase64Image(std::string_view data_uri) {
  auto comma = data_uri.find(',');
  if (comma == std::string_view::npos || data_uri.find(',', comma + 1) != std::string_view::npos)
    return Error{"invalid base64 format"};
  std::string_view header = data_uri.substr(0, comma);
  auto bytes = decodeBase64(data_uri.substr(comma + 1));
  if (!bytes) return wrap("failed to decode base64", bytes.error());
  return Store(*bytes, "base64", ExtensionForType(header));
}

bool IsPublicAddress(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return IsPublicIPv4(reinterpret_cast<const unsigned char*>(&in->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IsPublicIPv6(in6->sin6_addr.s6_addr);
  }
  return false;
}

bool IsPublicAddress(std::string_view address) {
  std::string text(address);
  sockaddr_in in{};
  if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    return IsPublicAddress(reinterpret_cast<const sockaddr*>(&in));
  }
  sockaddr_in6 in6{};
  if (::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    return IsPublicAddress(reinterpret_cast<const sockaddr*>(&in6));
  }
  return false;
}

AddressFilter DownloadAddresses(bool allow_private) {
  if (allow_private) return [](const sockaddr*) { return true; };
  return [](const sockaddr* a) { return IsPublicAddress(a); };
}

Result<std::string> DownloadAndSaveImage(std::string_view url, const AddressFilter& allow,
                                         const DownloadStop& stop) {
  if (auto reason = StopReason(stop); !reason.empty())
    return Error{"failed to download image: " + std::string(reason)};
  // Its own 30 s, or what is left of the request's time when that is less.
  using std::chrono::milliseconds;
  auto left = std::chrono::ceil<milliseconds>(stop.deadline - std::chrono::steady_clock::now());
  if (left <= milliseconds(0))
    return Error{"failed to download image: the request's time for downloads is up"};
  long timeout_ms =
      left < milliseconds(kDownloadTimeoutMs) ? static_cast<long>(left.count()) : kDownloadTimeoutMs;

  InitCurlOnce();
  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) return Error{"failed to download image: cannot start a transfer"};
  Transfer t;
  t.curl = curl.get();
  t.allow = &allow;
  t.stop = &stop;
  std::string address(url);
  char curl_error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckStop);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // A stopped or timed-out transfer whose name lookup still runs leaves the
  // lookup thread to finish alone; without this the handle's cleanup would
  // wait for the system resolver, however long it takes.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // No proxy: the address check must see the image's host itself.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  std::string cause = curl_error[0] != '\0' ? std::string(curl_error) : curl_easy_strerror(rc);
  if (rc == CURLE_ABORTED_BY_CALLBACK)
    return Error{"failed to download image: " + std::string(StopReason(stop))};

  if (rc != CURLE_OK && !t.refused_address.empty())
    return Error{"failed to download image: connection to " + t.refused_address +
                 " refused: not a public address"};
  if (rc != CURLE_OK && !t.body_started) return Error{"failed to download image: " + cause};

  long status = 0;
  char* type = nullptr;
  curl_off_t declared = -1;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  if (status != 200) return Error{"failed to download image: status code " + std::to_string(status)};
  if (!IsImageType(type)) return Error{"invalid content type: " + std::string(type ? type : "")};
  if (declared > static_cast<curl_off_t>(MaxImageSize))
    return Error{"image too large: " + std::to_string(declared) + " bytes"};
  if (t.too_large) return Error{"image too large: " + std::to_string(t.body.size()) + " bytes"};
  if (rc != CURLE_OK) return Error{"failed to read image data: " + cause};

  // The address names the extension only when it is an image one; otherwise
  // the content type does, so no download is stored as a page or a script.
  std::string_view extension = ExtensionOf(AddressPath(url));
  if (!IsAcceptedExtension(extension)) extension = ExtensionForType(type);
  return Store(t.body, "external", extension);
}

Result<std::string> ProcessImageURL(std::string_view ref, const Downloader& download) {
  if (ref.empty()) return std::string();
  if (IsBase64Image(ref)) {
    auto saved = SaveBase64Image(ref);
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

}  // namespace lorvane::image
