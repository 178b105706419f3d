#include "media/downloader.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "media/store.hpp"

namespace lorvane::media {

namespace {

constexpr long kDownloadTimeoutMs = 30'000;
constexpr long kMaxRedirects = 3;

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

Result<std::string> DownloadAndSaveImage(std::string_view url, const AddressFilter& allow,
                                         const DownloadStop& stop, std::string_view folder) {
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
  // The image must be the format it is stored as; a page or a script sent
  // as an image is a failed download.
  if (!ContentMatchesExtension(extension, t.body)) return Error{std::string(kUnsupportedFormat)};
  return StoreImage(t.body, std::string("external") + std::string(extension), 0644, folder);
}

}  // namespace lorvane::media
