// The HTTP server on its own: a real socket, a plain handler function, no
// router and no database.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/router.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"

namespace lorvane::http {
namespace {

using namespace std::chrono_literals;
using test::HttpConnection;
using Handler = std::function<void(Request&, Response&)>;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::string_view kTooLarge = R"({"message":"request body too large","data":null})";

// Answers 200 with the size of the request body, so that large bodies need
// not travel back.
void BodySize(Request& req, Response& res) { res.Send(200, "text/plain", std::to_string(req.Body().size())); }

// A server on an ephemeral port, serving on its own thread.
class RunningServer {
 public:
  RunningServer(ServerOptions options, Handler handler) : server_(std::move(options), std::move(handler)) {
    thread_ = std::thread([this] {
      result_ = server_.ListenAndServe();
      finished_ = true;
    });
    while (server_.Port() == 0 && !finished_) std::this_thread::sleep_for(1ms);
  }
  ~RunningServer() {
    (void)server_.Shutdown(5s);
    (void)Join();
  }

  unsigned short Port() const { return server_.Port(); }
  std::thread::id ThreadId() const { return thread_.get_id(); }
  Server& Get() { return server_; }
  // Waits for ListenAndServe to return and gives its result.
  Result<void> Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  Server server_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  Result<void> result_;
};

// A handler that holds its request until the test opens the gate.
struct Gate {
  std::promise<void> started;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();

  Handler Hold() {
    return [this](Request&, Response& res) {
      started.set_value();
      if (opened.wait_for(10s) != std::future_status::ready) throw std::runtime_error("gate never opened");
      res.Send(200, "text/plain", "done");
    };
  }
};

class HttpServerTest : public ::testing::Test {
 protected:
  RunningServer& Start(Handler handler, ServerOptions options = {}) {
    options.port = "0";
    server_.emplace(std::move(options), std::move(handler));
    EXPECT_NE(server_->Port(), 0);
    return *server_;
  }
  unsigned short Port() const { return server_->Port(); }

  std::optional<RunningServer> server_;
};

TEST_F(HttpServerTest, PersistenceFollowsVersionAndConnectionHeader) {
  struct Case {
    std::string version;
    std::string connection;
    bool stays_open;
  };
  const Case cases[] = {
      {"HTTP/1.1", "", true},
      {"HTTP/1.1", "close", false},
      {"HTTP/1.0", "", false},
      {"HTTP/1.0", "keep-alive", true},
  };
  Start(BodySize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " Connection: " + c.connection);
    HttpConnection conn(Port());
    std::string head = "GET / " + c.version + "\r\nHost: a\r\n";
    if (!c.connection.empty()) head += "Connection: " + c.connection + "\r\n";
    conn.SendRaw(head + "\r\n");
    auto first = conn.ReadResponse();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.version, c.version);
    EXPECT_EQ(first.body, "0");
    EXPECT_FALSE(first.Header("Date").empty());
    if (c.stays_open) {
      EXPECT_EQ(conn.Send({.target = "/again"}).status, 200);
    } else {
      EXPECT_TRUE(conn.ClosedByPeer());
    }
  }
}

TEST_F(HttpServerTest, BodyUpToTheLimitIsAcceptedAndOneByteMoreIsRefused) {
  Start(BodySize);
  std::string body(32 * kMiB, 'x');
  auto accepted = test::Fetch(Port(), {.method = "POST", .target = "/upload", .body = body});
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, std::to_string(32 * kMiB));

  body.push_back('x');
  HttpConnection conn(Port());
  auto refused = conn.Send({.method = "POST", .target = "/upload", .body = body});
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(refused.body, kTooLarge);
  EXPECT_TRUE(conn.ClosedByPeer());
}

TEST_F(HttpServerTest, ChunkedBodyOverTheLimitIsRefused) {
  ServerOptions options;
  options.body_limit = 16;
  Start(BodySize, options);
  HttpConnection conn(Port());
  conn.SendRaw(
      "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "a\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n");
  auto res = conn.ReadResponse();
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body, kTooLarge);
  EXPECT_TRUE(conn.ClosedByPeer());
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  Start(BodySize);
  HttpConnection conn(Port());
  conn.SendRaw("PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(conn.ReadOne().status, 100);
  conn.SendRaw("hello");
  auto res = conn.ReadResponse();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "5");

  // A body announced over the limit is refused without asking for it.
  HttpConnection big(Port());
  big.SendRaw("PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(32 * kMiB + 1) +
              "\r\nExpect: 100-continue\r\n\r\n");
  auto refused = big.ReadOne();
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, kTooLarge);
}

TEST_F(HttpServerTest, HeadersUpToTheLimitAreAccepted) {
  Start(BodySize);
  auto with_cookie = [&](std::size_t size) {
    return test::Fetch(Port(), {.headers = {{"Cookie", std::string(size, 'c')}}});
  };
  EXPECT_EQ(with_cookie(60 * 1024).status, 200);
  auto refused = with_cookie(65 * 1024);
  EXPECT_EQ(refused.status, 431);
  EXPECT_EQ(refused.body, "");
}

TEST_F(HttpServerTest, MalformedRequestGets400AndClose) {
  Start(BodySize);
  HttpConnection conn(Port());
  conn.SendRaw("NOT A REQUEST\r\n\r\n");
  EXPECT_EQ(conn.ReadResponse().status, 400);
  EXPECT_TRUE(conn.ClosedByPeer());
}

// A body whose length the server cannot be sure of must not be read as the
// next request: the request is refused, the connection closed, and nothing
// that followed it is handled.
TEST_F(HttpServerTest, RequestsWithDoubtfulFramingAreRefusedAndNothingBehindThemRuns) {
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string length = std::to_string(smuggled.size());
  const std::string chunked = "2\r\nab\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;  // start line and header fields, without the blank line
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"gzip", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip", smuggled, 400},
      {"identity", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: identity", smuggled, 400},
      {"xchunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked", smuggled, 400},
      {"chunked, identity", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity", smuggled,
       400},
      {"chunked then identity fields",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity", smuggled,
       400},
      {"chunked twice", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, chunked",
       chunked + smuggled, 400},
      {"gzip and Content-Length",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nContent-Length: 0", smuggled, 400},
      {"chunked and Content-Length",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: " + length,
       "0\r\n\r\n" + smuggled, 400},
      {"Content-Length and chunked",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: " + length + "\r\nTransfer-Encoding: chunked",
       "0\r\n\r\n" + smuggled, 400},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked",
       "0\r\n\r\n" + smuggled, 400},
      {"gzip, chunked (framed, not decodable)",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked", chunked + smuggled, 501},
      {"no Host", "POST / HTTP/1.1\r\nContent-Length: 0", smuggled, 400},
      {"two Hosts", "POST / HTTP/1.1\r\nHost: a\r\nHost: b\r\nContent-Length: 0", smuggled, 400},
  };
  std::mutex mutex;
  std::vector<std::string> handled;
  Start([&](Request& req, Response& res) {
    std::lock_guard lock(mutex);
    handled.push_back(req.Target());
    res.Send(200, "text/plain", "handled");
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection conn(Port());
    conn.SendRaw(c.head + "\r\n\r\n" + c.body);
    auto res = conn.ReadResponse();
    EXPECT_EQ(res.status, c.status);
    if (c.head.find("HTTP/1.1") != std::string::npos) {
      EXPECT_EQ(res.Header("Connection"), "close");
    }
    EXPECT_EQ(conn.ReadUntilClose(), "");  // no second reply
    std::lock_guard lock(mutex);
    EXPECT_TRUE(handled.empty()) << handled.front();
    handled.clear();
  }
  // HTTP/1.0 may leave Host out, and a lone "chunked" is read as usual.
  HttpConnection conn(Port());
  conn.SendRaw("GET /old HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(conn.ReadResponse().status, 200);
  conn.SendRaw("POST /chunked HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked);
  EXPECT_EQ(conn.ReadResponse().status, 200);
}

TEST_F(HttpServerTest, HeadGetsTheLengthButNoBody) {
  Start([](Request&, Response& res) { res.Send(200, "text/plain", "hello"); });
  HttpConnection conn(Port());
  auto head = conn.Send({.method = "HEAD"});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), "5");
  EXPECT_EQ(head.Header("Content-Type"), "text/plain");
  // Had body bytes been sent, they would now be read as the next status line.
  auto get = conn.Send({});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, "hello");
}

// The head of a reply, byte for byte (the date masked): fields in the order
// set, fields of one name together, values without surrounding blanks, the
// length and the connection's fate last; a reply that cannot be written
// becomes a bare 500.
TEST_F(HttpServerTest, ReplyHeadsAreWrittenAsSet) {
  struct Case {
    std::string name;
    std::string method;
    std::function<void(Response&)> reply;
    std::string head;
  };
  // The request's id goes last before the date.
  const std::string date = "X-Request-Id: t1\r\nDate: *\r\n";
  const Case cases[] = {
      {"fields of one name together", "GET",
       [](Response& res) {
         res.headers = {{"X-A", "1"}, {"X-B", "2"}, {"x-a", "3"}, {"Content-Type", "text/plain"}};
         res.body = "hi";
       },
       "HTTP/1.1 200 OK\r\nX-A: 1\r\nx-a: 3\r\nX-B: 2\r\nContent-Type: text/plain\r\n" + date +
           "Content-Length: 2\r\nConnection: close\r\n\r\nhi"},
      {"blanks trimmed, framing fields dropped, the handler's date kept", "GET",
       [](Response& res) {
         res.status = 201;
         res.headers = {{"X-Pad", " \tv \t"}, {"Transfer-Encoding", "chunked"}, {"Date", "then"}};
       },
       "HTTP/1.1 201 Created\r\nX-Pad: v\r\nDate: then\r\nX-Request-Id: t1\r\nContent-Length: "
       "0\r\nConnection: "
       "close\r\n\r\n"},
      {"HEAD with the length the handler gives", "HEAD",
       [](Response& res) {
         res.headers = {{"Content-Length", " 42"}};
       },
       "HTTP/1.1 200 OK\r\n" + date + "Content-Length: 42\r\nConnection: close\r\n\r\n"},
      {"no length on 204", "GET",
       [](Response& res) {
         res.status = 204;
         res.body = "dropped";
       },
       "HTTP/1.1 204 No Content\r\n" + date + "Connection: close\r\n\r\n"},
      {"an unknown status", "GET", [](Response& res) { res.status = 299; },
       "HTTP/1.1 299 <unknown-status>\r\n" + date + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {"a status past three digits", "GET", [](Response& res) { res.status = 1000; },
       "HTTP/1.1 500 Internal Server Error\r\n" + date + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {"a value too long for a field", "GET",
       [](Response& res) {
         res.headers = {{"X-Big", std::string(65534, 'v')}};
         res.body = "lost";
       },
       "HTTP/1.1 500 Internal Server Error\r\n" + date + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  const Case* current = nullptr;
  Start([&](Request&, Response& res) { current->reply(res); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    HttpConnection conn(Port());
    conn.SendRaw(c.method + " / HTTP/1.1\r\nHost: a\r\nX-Request-Id: t1\r\nConnection: close\r\n\r\n");
    std::string received = conn.ReadUntilClose();
    auto at = received.find("Date: ");
    auto end = received.find("\r\n", at);
    if (at != std::string::npos && c.head.find("Date: then") == std::string::npos)
      received.replace(at + 6, end - at - 6, "*");
    EXPECT_EQ(received, c.head);
  }
}

// Every reply carries X-Request-Id: the caller's own when it is 1 to 128
// bytes of visible ASCII, otherwise one the server makes; the handler sees
// the same id. Refused requests get one too.
TEST_F(HttpServerTest, RequestIdsAreEchoedWhenSaneAndMadeOtherwise) {
  Start([](Request& req, Response& res) { res.Send(200, "text/plain", std::string(req.RequestId())); });
  struct Case {
    std::string name;
    std::optional<std::string> sent;  // the raw header value; none: no header
    bool echoed;
    int status = 200;  // the parser refuses a control byte in any field
  };
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"sane", "abc-123_XYZ.{}", true},
      {"exactly 128 bytes", std::string(128, 'k'), true},
      {"129 bytes", std::string(129, 'k'), false},
      {"a space inside", "abc 123", false},
      {"a control byte",
       std::string("abc\x01"
                   "123"),
       false, 400},
      {"empty", "", false},
      {"not ASCII", "caf\xc3\xa9", false},
  };
  std::set<std::string> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection conn(Port());
    std::string request = "GET / HTTP/1.1\r\nHost: a\r\n";
    if (c.sent) request += "X-Request-Id: " + *c.sent + "\r\n";
    conn.SendRaw(request + "\r\n");
    auto res = conn.ReadResponse();
    ASSERT_EQ(res.status, c.status);
    std::string id = res.Header("X-Request-Id");
    if (c.status == 200) {
      EXPECT_EQ(res.body, id);  // the request saw the id the reply carries
    }
    if (c.echoed) {
      EXPECT_EQ(id, *c.sent);
    } else {
      ASSERT_EQ(id.size(), 32u) << id;
      EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
      made.insert(id);
    }
  }
  EXPECT_EQ(made.size(), 6u);  // each made id is new

  // A request refused before any handler runs.
  HttpConnection conn(Port());
  conn.SendRaw("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nX-Request-Id: mine\r\n\r\n");
  auto refused = conn.ReadResponse();
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Header("X-Request-Id").size(), 32u);
}

TEST_F(HttpServerTest, InlineRequestsRunOnTheIoThreadOthersOnWorkers) {
  ServerOptions options;
  options.io_threads = 1;  // the server's own thread is then the only I/O thread
  options.run_inline = [](const Request& req) { return req.Method() == "OPTIONS"; };
  std::atomic<std::thread::id> io_thread;
  auto& server = Start(
      [&](Request&, Response& res) {
        res.Send(200, "text/plain", std::this_thread::get_id() == io_thread.load() ? "io" : "worker");
      },
      options);
  io_thread = server.ThreadId();
  HttpConnection conn(Port());
  EXPECT_EQ(conn.Send({.method = "OPTIONS"}).body, "io");
  EXPECT_EQ(conn.Send({.method = "GET"}).body, "worker");
}

// The router's recovery stage is the one catch site; the server runs it.
TEST_F(HttpServerTest, HandlerThatThrowsGets500AndTheServerCarriesOn) {
  Router router;
  router.Handle("GET", "/throw", [](Request&, Response&) { throw std::logic_error("bug"); });
  router.Handle("GET", "/next", [](Request&, Response& res) { res.Send(200, "text/plain", "fine"); });
  Start([&router](Request& req, Response& res) { router.Serve(req, res); });
  HttpConnection conn(Port());
  auto failed = conn.Send({.target = "/throw"});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "");
  auto next = conn.Send({.target = "/next"});
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "fine");
}

// A client that goes away while its request runs cancels the request's
// context, and is sent nothing: one that resets, one that closes its socket
// normally (end of input, then a reset when the server writes), and an
// HTTP/1.0 client whose input ends (HTTP/1.0 cannot be asked whether it
// still reads).
TEST_F(HttpServerTest, ClientThatGoesAwayCancelsTheRequestContext) {
  enum class Leave { kReset, kClose, kEndInputHttp10 };
  struct Case {
    std::string name;
    Leave leave;
  };
  const Case cases[] = {
      {"reset", Leave::kReset},
      {"close", Leave::kClose},
      {"HTTP/1.0 end of input", Leave::kEndInputHttp10},
  };
  struct Run {
    std::promise<void> started;
    std::promise<bool> cancelled;
  };
  std::atomic<Run*> current{nullptr};
  Start([&](Request& req, Response& res) {
    Run& run = *current.load();
    run.started.set_value();
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!req.Ctx().Cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    run.cancelled.set_value(req.Ctx().Cancelled());
    res.Send(200, "text/plain", "late");
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run run;
    current = &run;
    HttpConnection conn(Port());
    conn.SendRaw(c.leave == Leave::kEndInputHttp10 ? "GET /slow HTTP/1.0\r\n\r\n"
                                                   : "GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
    run.started.get_future().wait();
    switch (c.leave) {
      case Leave::kReset:
        conn.Reset();
        break;
      case Leave::kClose:
        conn.Close();
        break;
      case Leave::kEndInputHttp10:
        conn.ShutdownSend();
        break;
    }
    EXPECT_TRUE(run.cancelled.get_future().get());
    if (c.leave == Leave::kEndInputHttp10) {
      EXPECT_EQ(conn.ReadUntilClose(), "");
    }
  }
}

// A half-close (end of input, the client still reads) is legal HTTP and not a
// departure: the request runs to its whole answer, pipelined requests sent
// before the end of input included, and then the connection closes. (The
// server may also take it for a departure and send nothing; never a part of
// an answer or a wrong one.)
TEST_F(HttpServerTest, HalfClosedClientGetsItsWholeAnswer) {
  Start([](Request& req, Response& res) {
    // Long enough for the end of input to arrive while the request runs.
    std::this_thread::sleep_for(200ms);
    res.Send(200, "text/plain", req.Ctx().Cancelled() ? "cancelled" : req.Target());
  });
  for (int requests : {1, 2}) {
    SCOPED_TRACE(requests);
    HttpConnection conn(Port());
    conn.SendRaw("GET /first HTTP/1.1\r\nHost: a\r\n\r\n");
    if (requests == 2) conn.SendRaw("GET /second HTTP/1.1\r\nHost: a\r\n\r\n");
    conn.ShutdownSend();
    auto first = conn.ReadResponseOrClose();
    if (first) {
      EXPECT_EQ(first->status, 200);
      EXPECT_EQ(first->body, "/first");
    }
    if (first && requests == 2) {
      auto second = conn.ReadResponseOrClose();
      if (second) {
        EXPECT_EQ(second->body, "/second");
      }
    }
    EXPECT_TRUE(conn.ClosedByPeer());
  }
}

// How the server tells the two apart: an HTTP/1.1 client whose input ends
// while its request runs gets an interim 102, which a closed socket would
// answer with a reset; a client that still reads skips it and gets the
// answer. The same for HEAD and after a 100 Continue.
TEST_F(HttpServerTest, HalfClosedClientGetsAnInterimAnswerBeforeItsOwn) {
  struct Case {
    std::string name;
    std::string head;
    std::string body;  // sent after the 100 Continue
    std::string answer;
  };
  const Case cases[] = {
      {"GET", "GET /get HTTP/1.1\r\nHost: a\r\n\r\n", "", "/get "},
      {"HEAD", "HEAD /head HTTP/1.1\r\nHost: a\r\n\r\n", "", "/head "},
      {"PUT after 100 Continue",
       "PUT /put HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", "hello",
       "/put hello"},
  };
  std::atomic<Gate*> current{nullptr};
  Start([&](Request& req, Response& res) {
    Gate& gate = *current.load();
    gate.started.set_value();
    if (gate.opened.wait_for(10s) != std::future_status::ready) throw std::runtime_error("gate never opened");
    res.Send(200, "text/plain", req.Ctx().Cancelled() ? "cancelled" : req.Target() + " " + req.Body());
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    current = &gate;
    HttpConnection conn(Port());
    conn.SendRaw(c.head);
    if (!c.body.empty()) {
      EXPECT_EQ(conn.ReadOne().status, 100);
      conn.SendRaw(c.body);
    }
    gate.started.get_future().wait();
    conn.ShutdownSend();
    bool head = c.name == "HEAD";
    auto interim = conn.ReadOne(head);
    EXPECT_EQ(interim.status, 102);
    EXPECT_EQ(interim.version, "HTTP/1.1");
    EXPECT_TRUE(interim.headers.empty());
    gate.open.set_value();
    auto res = conn.ReadOne(head);
    EXPECT_EQ(res.status, 200);
    if (head) {
      EXPECT_EQ(res.Header("Content-Length"), std::to_string(c.answer.size()));
    } else {
      EXPECT_EQ(res.body, c.answer);
    }
    EXPECT_TRUE(conn.ClosedByPeer());
  }
}

// Bytes of a next request that arrive while one runs are left for it: they
// are neither read as the end of input nor taken from the next request.
TEST_F(HttpServerTest, RequestPipelinedWhileOneRunsIsAnsweredInTurn) {
  Gate gate;
  Start([&](Request& req, Response& res) {
    if (req.Target() == "/first") return gate.Hold()(req, res);
    res.Send(200, "text/plain", req.Target());
  });
  HttpConnection conn(Port());
  conn.SendRaw("GET /first HTTP/1.1\r\nHost: a\r\n\r\n");
  gate.started.get_future().wait();
  conn.SendRaw("GET /second HTTP/1.1\r\nHost: a\r\n\r\n");
  // Let the server see the second request's bytes while the first runs.
  std::this_thread::sleep_for(100ms);
  gate.open.set_value();
  auto first = conn.ReadResponse();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "done");
  auto second = conn.ReadResponse();
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, "/second");
  EXPECT_EQ(conn.Send({.target = "/third"}).body, "/third");
}

TEST_F(HttpServerTest, ShutdownClosesIdleConnectionsAndFinishesRequestsInFlight) {
  Gate gate;
  auto& server = Start([&](Request& req, Response& res) {
    if (req.Target() == "/wait") return gate.Hold()(req, res);
    res.Send(200, "text/plain", "quick");
  });
  HttpConnection idle(Port());
  EXPECT_EQ(idle.Send({}).status, 200);
  HttpConnection busy(Port());
  busy.SendRaw("GET /wait HTTP/1.1\r\nHost: a\r\n\r\n");
  gate.started.get_future().wait();

  auto shutdown = std::async(std::launch::async, [&] { return server.Get().Shutdown(5s); });
  // The idle connection is closed only after the listener is.
  EXPECT_TRUE(idle.ClosedByPeer());
  EXPECT_FALSE(test::CanConnect(Port()));
  EXPECT_EQ(shutdown.wait_for(0s), std::future_status::timeout);

  gate.open.set_value();
  auto res = busy.ReadResponse();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "done");
  EXPECT_EQ(res.Header("Connection"), "close");
  EXPECT_TRUE(busy.ClosedByPeer());
  auto result = shutdown.get();
  EXPECT_TRUE(result.ok()) << result.error().message;
  auto served = server.Join();
  EXPECT_TRUE(served.ok()) << served.error().message;
}

// Requests that arrive as the shutdown begins either run to their answer or
// never run: a read that completed just as its idle connection was closed
// once ran its request with no way left to answer it.
TEST_F(HttpServerTest, ShutdownAnswersEveryRequestItRan) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::mutex mutex;
    std::set<std::string> ran, answered;
    auto& server = Start([&](Request& req, Response& res) {
      std::lock_guard lock(mutex);
      ran.insert(req.Target());
      res.Send(200, "text/plain", "ok");
    });
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&] {
        while (!stop) {
          std::string target = "/";
          target += std::to_string(next++);
          try {
            if (test::Fetch(Port(), {.target = target}).status == 200) {
              std::lock_guard lock(mutex);
              answered.insert(target);
            }
          } catch (const std::runtime_error&) {
            if (!test::CanConnect(Port())) return;  // the listener is gone
          }
        }
      });
    }
    while (next < 50) std::this_thread::sleep_for(1ms);
    auto result = server.Get().Shutdown(5s);
    EXPECT_TRUE(result.ok()) << result.error().message;
    stop = true;
    for (auto& client : clients) client.join();
    EXPECT_EQ(ran, answered);
    server_.reset();
  }
}

TEST_F(HttpServerTest, ShutdownReportsTheDeadlineWhenARequestOutlivesIt) {
  Gate gate;
  auto& server = Start(gate.Hold());
  HttpConnection busy(Port());
  busy.SendRaw("GET /wait HTTP/1.1\r\nHost: a\r\n\r\n");
  gate.started.get_future().wait();

  auto result = server.Get().Shutdown(50ms);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "context deadline exceeded");

  // The request still completes, and then the server stops serving.
  gate.open.set_value();
  EXPECT_EQ(busy.ReadResponse().status, 200);
  auto served = server.Join();
  EXPECT_TRUE(served.ok()) << served.error().message;
}

// Sessions that end before the accept handler returns once deadlocked the
// server: the handler's last reference died while it held the registry lock.
TEST_F(HttpServerTest, ClientsThatResetAtOnceLeaveTheServerServing) {
  auto& server = Start(BodySize);
  for (int i = 0; i < 2000; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    linger reset{1, 0};  // close with a reset, so the session ends at once
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  EXPECT_EQ(test::Fetch(Port(), {}).status, 200);
  auto result = server.Get().Shutdown(5s);
  EXPECT_TRUE(result.ok()) << result.error().message;
}

// Slowloris: header bytes keep coming, but the header is never complete.
TEST_F(HttpServerTest, HeaderThatArrivesTooSlowlyEndsTheConnection) {
  ServerOptions options;
  options.header_timeout = 300ms;
  Start(BodySize, options);
  // The client's reads wait 100 ms, so each look at the socket is a tick.
  HttpConnection conn(Port(), 100ms);
  conn.SendRaw("GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ");
  auto started = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - started < 5s) {
    closed = conn.ClosedByPeer();
    try {
      if (!closed) conn.SendRaw("a");
    } catch (const std::runtime_error&) {
      closed = true;  // reset by the server
    }
  }
  EXPECT_TRUE(closed);
}

TEST_F(HttpServerTest, IdleConnectionsEnd) {
  ServerOptions options;
  options.idle_timeout = 300ms;
  Start(BodySize, options);
  HttpConnection silent(Port(), 5s);  // never sends a thing
  HttpConnection kept(Port(), 5s);    // goes quiet after one request
  EXPECT_EQ(kept.Send({}).status, 200);
  EXPECT_TRUE(silent.ClosedByPeer());
  EXPECT_TRUE(kept.ClosedByPeer());
}

// A client that stops reading holds a reply that can go nowhere; the write
// limit ends it. (Without it, the reply would arrive whole once the client
// reads again.)
TEST_F(HttpServerTest, ClientThatStopsReadingIsCutOff) {
  ServerOptions options;
  options.write_timeout = 300ms;
  const std::size_t size = 64 * kMiB;  // far more than the socket buffers hold
  Start([&](Request&, Response& res) { res.Send(200, "application/octet-stream", std::string(size, 'x')); },
        options);
  HttpConnection conn(Port(), 5s);
  conn.SendRaw("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
  std::this_thread::sleep_for(1500ms);
  std::string received;
  try {
    received = conn.ReadUntilClose();
  } catch (const std::runtime_error& e) {
    FAIL() << "the connection stayed open: " << e.what();
  }
  EXPECT_LT(received.size(), size);
}

TEST_F(HttpServerTest, ListenFailuresNameTheAddress) {
  Start(BodySize);
  std::string taken = std::to_string(Port());
  struct Case {
    std::string port;
    std::string error;
  };
  const Case cases[] = {
      {taken, "listen tcp :" + taken + ": bind: address already in use"},
      {"http", "listen tcp: address http: invalid port"},
      {"70000", "listen tcp: address 70000: invalid port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    ServerOptions options;
    options.port = c.port;
    Server server(options, BodySize);
    auto result = server.ListenAndServe();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
  }
}

}  // namespace
}  // namespace lorvane::http
