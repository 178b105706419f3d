/*
 * Implements a blocking HTTP/1.1 client over a loopback TCP socket for tests. HttpConnection keeps
 * one socket and pending_, a buffer of bytes received but not yet consumed. Fill appends to it
 * after a poll bounded by the timeout, ReadLine and ReadOne take the status line, headers and body
 * out of it, and Send builds the request head, writes it and reads the final response. Because
 * leftover bytes stay in pending_, several responses can be read in turn on one connection. Send
 * also passes each exchange to Record, which appends a JSON line only for ports registered with
 * RecordRepliesOf and only when LORVANE_CONTRACT_REPLIES is set.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

namespace lorvane::test {
namespace {

// Folds only ASCII A-Z to lower case and compares every other byte exactly, so "Content-Length"
// equals "content-length" while strings of different length never match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return true;
  return false;
}

// Appends strerror(errno), so it must be called while errno still holds the failing call's code.
[[noreturn]] void Fail(std::string_view what) {
  throw std::runtime_error("http client: " + std::string(what) + ": " + std::strerror(errno));
}

int Connect(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close can overwrite errno; saving and restoring it keeps the connect error for the caller's
    // message, while returning -1 instead of throwing lets CanConnect probe.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

std::mutex recording_mutex;
std::set<unsigned short> recorded_ports;
std::ofstream* recording = nullptr;  // opened on first use, for the process's life

// One JSON line: the request's method and target, the reply's status,
// headers and body (text bodies only; others by their length).
void Record(unsigned short port, const HttpRequest& request, const HttpResponse& response) {
  std::lock_guard lock(recording_mutex);
  // Unregistered ports return before any file is opened.
  if (!recorded_ports.contains(port)) return;
  if (recording == nullptr) {
    const char* folder = std::getenv("LORVANE_CONTRACT_REPLIES");
    // With the variable unset or empty nothing is recorded and recording stays null, so the check
    // repeats on every call.
    if (folder == nullptr || *folder == '\0') return;
    std::filesystem::create_directories(folder);
    // The file is named <binary>-<pid>.jsonl, so separate test processes write separate files;
    // append mode keeps earlier lines.
    auto name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    recording = new std::ofstream(
        std::string(folder) + "/" + name + "-" + std::to_string(::getpid()) + ".jsonl", std::ios::app);
  }
  boost::json::object line;
  line["method"] = request.method;
  line["target"] = request.target;
  // Only whether Authorization was sent is stored, never its value.
  line["authorization"] = HasHeader(request.headers, "Authorization");
  line["status"] = response.status;
  boost::json::array headers;
  for (const auto& [name, value] : response.headers) headers.push_back(boost::json::array{name, value});
  line["headers"] = std::move(headers);
  std::string type = response.Header("Content-Type");
  if (type.find("json") != std::string::npos || type.starts_with("text/") || response.body.empty()) {
    line["body"] = response.body;
  } else {
    line["bodyLength"] = response.body.size();
  }
  *recording << boost::json::serialize(line) << '\n' << std::flush;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const { return test::HasHeader(headers, name); }

HttpConnection::HttpConnection(unsigned short port, std::chrono::milliseconds timeout)
    : fd_(Connect(port)), port_(port), timeout_(timeout) {
  if (fd_ < 0) Fail("connect to 127.0.0.1:" + std::to_string(port));
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval limit{};
  // Splits the timeout for SO_SNDTIMEO: 1500 ms gives tv_sec 1 and tv_usec 500000; reads are
  // bounded by the poll in Fill instead.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting fd_ to -1 lets the destructor run after an explicit Close or Reset without closing
  // the descriptor twice.
  fd_ = -1;
}

void HttpConnection::Reset() {
  if (fd_ < 0) return;
  // l_onoff 1 with l_linger 0 makes the following close send a reset instead of an orderly end of
  // stream.
  linger reset{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  Close();
}

void HttpConnection::ShutdownSend() {
  if (::shutdown(fd_, SHUT_WR) != 0) Fail("shutdown");
}

void HttpConnection::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error that throws rather than a SIGPIPE
    // that ends the process; partial sends loop until every byte is out.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("send");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool HttpConnection::Fill() {
  pollfd ready{fd_, POLLIN, 0};
  int polled;
  do {
    // Each wait, including a retry after EINTR, gets the full timeout again.
    polled = ::poll(&ready, 1, static_cast<int>(timeout_.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled < 0) Fail("poll");
  // A timeout throws rather than returning false, so silence is never mistaken for end of stream.
  if (polled == 0) throw std::runtime_error("http client: no answer within the timeout");
  char chunk[64 * 1024];
  ssize_t n;
  do {
    n = ::recv(fd_, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // A reset counts as end of stream, so ClosedByPeer and ReadUntilClose treat a reset peer as
    // closed.
    if (errno == ECONNRESET) return false;
    Fail("recv");
  }
  pending_.append(chunk, static_cast<std::size_t>(n));
  return n > 0;
}

std::string HttpConnection::ReadLine() {
  std::size_t end;
  while ((end = pending_.find("\r\n")) == std::string::npos) {
    if (!Fill()) throw std::runtime_error("http client: connection closed inside a response head");
  }
  std::string line = pending_.substr(0, end);
  // Removes the line and its CRLF, leaving what follows (next header, body or next response) in
  // pending_.
  pending_.erase(0, end + 2);
  return line;
}

HttpResponse HttpConnection::ReadOne(bool head) {
  HttpResponse response;
  std::string status_line = ReadLine();
  // "HTTP/1.1 200 OK"
  auto first = status_line.find(' ');
  if (first == std::string::npos || status_line.rfind("HTTP/1.", 0) != 0)
    throw std::runtime_error("http client: bad status line: " + status_line);
  response.version = status_line.substr(0, first);
  auto second = status_line.find(' ', first + 1);
  // The code runs to the second space, or to the end when there is no reason phrase: "HTTP/1.1
  // 204" gives code "204" and an empty reason.
  std::string code =
      status_line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // A non-numeric code leaves status at 0, since from_chars leaves the value unchanged on failure.
  std::from_chars(code.data(), code.data() + code.size(), response.status);
  if (second != std::string::npos) response.reason = status_line.substr(second + 1);

  for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
    auto colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error("http client: bad header line: " + line);
    response.headers.emplace_back(line.substr(0, colon), Trim(std::string_view(line).substr(colon + 1)));
  }

  // HEAD replies and 1xx, 204 and 304 carry no body even when they send Content-Length, so reading
  // one would swallow the next response.
  bool no_body = head || response.status / 100 == 1 || response.status == 204 || response.status == 304;
  if (no_body) return response;
  if (response.HasHeader("Content-Length")) {
    std::size_t length = 0;
    std::string text = response.Header("Content-Length");
    std::from_chars(text.data(), text.data() + text.size(), length);
    // Bytes beyond length stay in pending_ for the next response on the connection.
    while (pending_.size() < length) {
      if (!Fill()) throw std::runtime_error("http client: connection closed inside a response body");
    }
    response.body = pending_.substr(0, length);
    pending_.erase(0, length);
  } else {
    // Without Content-Length the body runs to end of stream, so this waits for the server to
    // close; a server that stays open makes Fill throw at the timeout.
    while (Fill()) {
    }
    response.body = std::move(pending_);
    pending_.clear();
  }
  return response;
}

HttpResponse HttpConnection::ReadResponse(bool head) {
  for (;;) {
    HttpResponse response = ReadOne(head);
    if (response.status / 100 != 1) return response;
  }
}

std::optional<HttpResponse> HttpConnection::ReadResponseOrClose(bool head) {
  for (;;) {
    // End of stream is accepted only while no bytes of a response are buffered; a close after a
    // response has begun throws inside ReadOne.
    if (pending_.empty() && !Fill()) return std::nullopt;
    HttpResponse response = ReadOne(head);
    if (response.status / 100 != 1) return response;
  }
}

HttpResponse HttpConnection::Send(const HttpRequest& request) {
  std::string head = request.method + " " + request.target + " HTTP/1.1\r\n";
  if (!test::HasHeader(request.headers, "Host")) head += "Host: 127.0.0.1\r\n";
  // POST, PUT and PATCH get Content-Length: 0 even with an empty body; a caller's Content-Length
  // or Transfer-Encoding suppresses the added one.
  bool needs_length = !request.body.empty() || request.method == "POST" || request.method == "PUT" ||
                      request.method == "PATCH";
  if (needs_length && !test::HasHeader(request.headers, "Content-Length") &&
      !test::HasHeader(request.headers, "Transfer-Encoding"))
    head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  bool expect_continue = false;
  for (const auto& [name, value] : request.headers) {
    // Caller headers follow verbatim, so duplicate or malformed headers reach the server as
    // written.
    head += name + ": " + value + "\r\n";
    if (EqualsNoCase(name, "Expect") && EqualsNoCase(value, "100-continue")) expect_continue = true;
  }
  head += "\r\n";

  bool is_head = request.method == "HEAD";
  HttpResponse response;
  // Only the head goes first; when the first reply is not 100 Continue, for example a 413, it is
  // returned and the body is never sent.
  if (expect_continue && !request.body.empty()) {
    SendRaw(head);
    response = ReadOne(is_head);
    if (response.status == 100) {
      SendRaw(request.body);
      response = ReadResponse(is_head);
    }
  } else {
    SendRaw(head + request.body);
    response = ReadResponse(is_head);
  }
  // Only exchanges made through Send are recorded; SendRaw and the Read methods are not.
  Record(port_, request, response);
  return response;
}

std::string HttpConnection::ReadUntilClose() {
  while (Fill()) {
  }
  return std::exchange(pending_, {});
}

bool HttpConnection::ClosedByPeer() {
  if (!pending_.empty()) return false;
  try {
    // The timeout thrown by Fill becomes false here; any other runtime_error from poll or recv is
    // caught the same way.
    return !Fill();
  } catch (const std::runtime_error&) {
    return false;  // still open at the timeout
  }
}

HttpResponse Fetch(unsigned short port, const HttpRequest& request) {
  HttpConnection connection(port);
  return connection.Send(request);
}

void RecordRepliesOf(unsigned short port) {
  std::lock_guard lock(recording_mutex);
  recorded_ports.insert(port);
}

// Succeeds once the kernel completes the handshake, whether or not the listener ever accepts.
bool CanConnect(unsigned short port) {
  int fd = Connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace lorvane::test
