#pragma once
// A small blocking HTTP/1.1 client for tests, on plain POSIX sockets, so that
// tests talk to the server exactly as a remote client would.
//
//   auto res = lorvane::test::Fetch(port, {.method = "POST", .target = "/api/login",
//                                          .headers = {{"Content-Type", "application/json"}},
//                                          .body = R"({"email":"a@b.c"})"});
//   EXPECT_EQ(res.status, 200);
//   EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
//
// Every read waits at most the connection's timeout; a failed connect, a
// broken connection or a timeout throws std::runtime_error, which GoogleTest
// reports as a failure of the test instead of a hang.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvane::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  // Sent as given. Host is added when absent, and Content-Length when absent
  // and the body is not empty (or the method is POST, PUT or PATCH).
  HeaderList headers = {};
  std::string body = {};
};

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::string version;  // "HTTP/1.1"
  HeaderList headers = {};
  std::string body = {};

  // First value of a header, name compared without case; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// One TCP connection to 127.0.0.1:port; requests on it use keep-alive.
class HttpConnection {
 public:
  explicit HttpConnection(unsigned short port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends the request and reads the final response (interim 1xx responses are
  // skipped). With "Expect: 100-continue" the body is sent only after the
  // server's "100 Continue"; a final answer instead is returned at once.
  HttpResponse Send(const HttpRequest& request);

  // Raw access for malformed requests and protocol details.
  void SendRaw(std::string_view bytes);
  // The next response, 1xx included. head: the request was HEAD, so no body.
  HttpResponse ReadOne(bool head = false);
  // The next final response (1xx skipped).
  HttpResponse ReadResponse(bool head = false);
  // The same, or nothing when the server closes the connection before a
  // final response begins (interim 1xx may come first). A connection that
  // ends inside a response still throws.
  std::optional<HttpResponse> ReadResponseOrClose(bool head = false);
  // Everything the server sends until it closes the connection.
  std::string ReadUntilClose();
  // True when the server closes the connection (end of stream or reset)
  // before the timeout; false when it is still open then. Data that arrives
  // first counts as open.
  bool ClosedByPeer();
  // Closes this side now with an orderly end of stream.
  void Close();
  // Closes this side now with a reset (SO_LINGER 0): a client that goes away.
  void Reset();
  // Ends the sending side only; the answer can still be read (half-close).
  void ShutdownSend();

 private:
  // Reads more bytes into pending_; false at end of stream.
  bool Fill();
  std::string ReadLine();

  int fd_ = -1;
  unsigned short port_;
  std::chrono::milliseconds timeout_;
  std::string pending_;  // bytes received but not yet consumed
};

// One request on a fresh connection.
HttpResponse Fetch(unsigned short port, const HttpRequest& request);

// True when a TCP connection to 127.0.0.1:port is accepted by the kernel.
bool CanConnect(unsigned short port);

// When LORVANE_CONTRACT_REPLIES names a folder, every request sent with
// HttpConnection::Send to a port marked here is written with its reply, one
// JSON line each, to a file of this process in that folder; the contract
// check (tests/contract/check_replies.py) matches them against
// docs/openapi.json. Servers of the application mark their port; test-only
// routers do not.
void RecordRepliesOf(unsigned short port);

}  // namespace lorvane::test
