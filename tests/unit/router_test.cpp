/*
 * Exercises Router end to end through Serve, the same way the server calls it. It covers matching
 * of fixed and parameter segments, groups and middleware chains, trailing-slash redirects, the 404
 * fallback, recovery from exceptions and static files. It also covers per-route metrics, and
 * access and error log lines with request ids. Call, Named and BodyOf let each test read the
 * outcome from a plain Response. A temporary directory with files and symlinks backs the
 * static-file tests.
 */
#include "http/router.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "middleware/access_log.hpp"
#include "utils/log.hpp"

namespace lorvane::http {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

Response Call(const Router& router, std::string method, std::string_view target) {
  Request req(std::move(method), target, {}, "", "127.0.0.1:5555");
  Response res;
  router.Serve(req, res);
  return res;
}

// Answers with the route's name and its parameters, so a test sees which
// route ran and what it was given.
Handler Named(std::string name) {
  // The name is captured by value so each handler keeps its own. Parameters are checked in a fixed
  // order and only non-empty ones are appended, e.g. "detail resourceId=7".
  return [name](Request& req, Response& res) {
    std::string body = name;
    for (std::string_view param : {"resourceId", "courseId", "p", "t", "id"}) {
      if (!req.Param(param).empty()) body += " " + std::string(param) + "=" + std::string(req.Param(param));
    }
    res.Send(200, "text/plain", body);
  };
}

TEST(ResponseTest, SetHeaderReplacesWithoutRegardToCase) {
  Response res;
  res.SetHeader("Content-Type", "a");
  res.SetHeader("X-Other", "x");
  res.SetHeader("content-type", "b");
  EXPECT_EQ(res.Header("CONTENT-TYPE"), "b");
  // Two headers, not three, show that the lowercase name replaced the first entry instead of
  // adding one.
  EXPECT_EQ(res.headers.size(), 2u);
  EXPECT_EQ(res.Header("Missing"), "");
}

// A fixed segment is tried before a parameter. When the fixed branch fails deeper down, matching
// backtracks to the parameter branch, so "/a/fixed/y" reaches param-y with p=fixed. The method
// takes part too: GET "/projects/upload" falls to the parameter route, because "upload" is
// registered only for POST.
TEST(RouterTest, FixedSegmentsWinOverParametersAndBacktrack) {
  Router router;
  auto tools = router.Group("/tools");
  tools.GET("/search", Named("search"));
  tools.GET("/:resourceId", Named("detail"));
  tools.GET("/:resourceId/comments", Named("comments"));
  router.Handle("GET", "/a/fixed/x", Named("fixed-x"));
  router.Handle("GET", "/a/:p/y", Named("param-y"));
  router.Handle("POST", "/projects/upload", Named("upload"));
  router.Handle("GET", "/projects/:p", Named("project"));

  struct Case {
    std::string method, target, body;
  };
  const Case cases[] = {
      {"GET", "/tools/search", "search"},
      {"GET", "/tools/7", "detail resourceId=7"},
      {"GET", "/tools/search/comments", "comments resourceId=search"},
      {"GET", "/tools/caf%C3%A9%20x", "detail resourceId=café x"},
      {"GET", "/a/fixed/x", "fixed-x"},
      {"GET", "/a/fixed/y", "param-y p=fixed"},  // fixed branch fails deeper down
      {"GET", "/projects/upload", "project p=upload"},
      {"POST", "/projects/upload", "upload"},
  };
  for (const auto& c : cases) {
    Response res = Call(router, c.method, c.target);
    EXPECT_EQ(res.status, 200u) << c.method << " " << c.target;
    EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
  }
}

// A missing or extra trailing slash is answered with a redirect before any middleware runs. GET
// gets 301 and DELETE gets 307. The query survives, while a fragment, an escaped trailing slash
// and an absolute-form host are handled as the cases show.
TEST(RouterTest, TrailingSlashRedirectsWithoutMiddleware) {
  Router router;
  int middleware_runs = 0;
  router.Use([&](Request&, Response&) {
    ++middleware_runs;
    return true;
  });
  auto course = router.Group("/course");
  course.GET("", Named("courses"));
  auto users = router.Group("/users");
  users.Use([&](Request&, Response&) {
    ++middleware_runs;
    return true;
  });
  // Registered with a trailing slash, so the request without it is redirected to add one.
  users.DELETE("/collection/:t/:id/", Named("delete"));

  struct Case {
    std::string method, target;
    unsigned status;
    std::string location;
  };
  const Case cases[] = {
      {"GET", "/course/", 301, "/course"},
      {"GET", "/course/?page=2&q=a%20b", 301, "/course?page=2&q=a%20b"},
      {"DELETE", "/users/collection/tool/5", 307, "/users/collection/tool/5/"},
      {"DELETE", "/users/collection/tool/5?x=1", 307, "/users/collection/tool/5/?x=1"},
      // Found by fuzzing: the Location kept a fragment inside the path, added
      // a slash after an escaped one, and for an absolute-form target lost
      // the escapes ("%2541" became "%41").
      {"GET", "/course/#top", 301, "/course"},
      {"GET", "/course%2F?a=1", 301, "/course?a=1"},
      {"DELETE", "/users/collection/tool/5#x?y", 307, "/users/collection/tool/5/"},
      {"DELETE", "http://example.test/users/collection/tool/%2541?x=1", 307,
       "/users/collection/tool/%2541/?x=1"},
  };
  for (const auto& c : cases) {
    Response res = Call(router, c.method, c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.Header("Location"), c.location) << c.target;
  }
  // Neither the router-level nor the group-level middleware ran for any of the redirects above.
  EXPECT_EQ(middleware_runs, 0);

  Response get = Call(router, "GET", "/course/");
  EXPECT_EQ(get.Header("Content-Type"), "text/html; charset=utf-8");
  // The GET redirect carries a small HTML link body, while the 307 for DELETE has an empty body.
  EXPECT_EQ(get.body, "<a href=\"/course\">Moved Permanently</a>.");
  EXPECT_EQ(Call(router, "DELETE", "/users/collection/tool/5").body, "");

  // Only a route of the same method earns a redirect.
  EXPECT_EQ(Call(router, "POST", "/course/").status, 404u);
  EXPECT_EQ(Call(router, "GET", "/course").body, "courses");
}

// An unmatched request still runs router-level middleware, so its headers reach the plain-text
// 404. A POST to a GET-only route is also a 404. The OPTIONS case shows that middleware may answer
// and stop the chain for a path no route has.
TEST(RouterTest, NotFoundRunsRouterMiddlewareThenPlainText404) {
  Router router;
  router.Use([](Request& req, Response& res) {
    res.SetHeader("Access-Control-Allow-Credentials", "true");
    if (req.Method() == "OPTIONS") {
      res.Send(204, "", "");
      return false;
    }
    return true;
  });
  router.Handle("GET", "/tools/search", Named("search"));

  for (auto [method, target] : {std::pair{"GET", "/nowhere"}, {"POST", "/tools/search"}, {"GET", "/"}}) {
    Response res = Call(router, method, target);
    EXPECT_EQ(res.status, 404u) << method << " " << target;
    EXPECT_EQ(res.body, "404 page not found");
    EXPECT_EQ(res.Header("Content-Type"), "text/plain");
    EXPECT_EQ(res.Header("Access-Control-Allow-Credentials"), "true");
  }
  EXPECT_EQ(Call(router, "OPTIONS", "/anything/at/all").status, 204u);
}

// The chain runs router middleware, then group middleware in the order of Use, then route
// middleware, then the handler. A middleware that returns false ends the chain with whatever it
// wrote.
TEST(RouterTest, ChainRunsInOrderAndStopsWhenAMiddlewareAnswers) {
  Router router;
  std::vector<std::string> order;
  auto step = [&](std::string name, bool pass = true) {
    return [&order, name, pass](Request&, Response& res) {
      order.push_back(name);
      if (!pass) res.Send(401, "application/json; charset=utf-8", "{}");
      return pass;
    };
  };
  router.Use(step("cors"));
  auto admin = router.Group("/admin");
  // Use returns the group, so calls can be chained.
  admin.Use(step("auth")).Use(step("admin"));
  // The third argument holds middleware for this route alone, run after the group's.
  admin.GET("/pending", [&](Request&, Response&) { order.push_back("handler"); }, {step("route")});
  auto locked = router.Group("/locked");
  locked.Use(step("deny", false));
  locked.GET("/x", [&](Request&, Response&) { order.push_back("handler"); });

  Response res = Call(router, "GET", "/admin/pending");
  EXPECT_EQ(order, (std::vector<std::string>{"cors", "auth", "admin", "route", "handler"}));
  // A handler that writes nothing leaves an empty 200.
  EXPECT_EQ(res.status, 200u);
  EXPECT_EQ(res.body, "");

  order.clear();
  res = Call(router, "GET", "/locked/x");
  // "deny" stops the chain, so the handler and anything after it never run, and its 401 is the
  // answer.
  EXPECT_EQ(order, (std::vector<std::string>{"cors", "deny"}));
  EXPECT_EQ(res.status, 401u);
}

// An exception from a handler becomes a 500 with an empty body. The test expects the handler's
// Content-Type to be gone while the middleware's header stays. Non-standard exceptions are caught
// too. If the response was already written before the throw, the written answer stands.
TEST(RouterTest, RecoveryAnswers500WithEmptyBodyAndLogsTheRequest) {
  Router router;
  router.Use([](Request&, Response& res) {
    res.SetHeader("Access-Control-Allow-Credentials", "true");
    return true;
  });
  router.Handle("GET", "/boom", [](Request&, Response& res) {
    res.SetHeader("Content-Type", "application/json");
    throw std::runtime_error("boom");
  });
  router.Handle("GET", "/int", [](Request&, Response&) { throw 7; });
  router.Handle("GET", "/late", [](Request&, Response& res) {
    res.Send(201, "text/plain", "done");
    throw std::runtime_error("after writing");
  });

  testing::internal::CaptureStderr();
  log::Flush();  // lines of earlier tests are not this one's
  // Stdout is captured only after the flush, so just this test's access lines are read.
  testing::internal::CaptureStdout();
  Response boom = Call(router, "GET", "/boom?x=1");
  Response thrown_int = Call(router, "GET", "/int");
  Response late = Call(router, "GET", "/late");
  // Flushes so the access lines reach stdout before the capture ends.
  log::Flush();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(boom.status, 500u);
  EXPECT_EQ(boom.body, "");
  EXPECT_EQ(boom.Header("Content-Type"), "");
  EXPECT_EQ(boom.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(thrown_int.status, 500u);
  EXPECT_EQ(late.status, 201u);
  EXPECT_EQ(late.body, "done");
  // The error line carries the exception message and the request line with its query. The access
  // line below shows only the path "/boom".
  EXPECT_THAT(err, HasSubstr("request failed unexpectedly: boom\nGET \"/boom?x=1\" HTTP/1.1"));
  EXPECT_THAT(err, HasSubstr("request failed unexpectedly: unknown exception"));
  // The access line is written after recovery, with the final status.
  EXPECT_THAT(
      out,
      MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| 500 \\| [0-9.]+(ns|µs|ms|s) "
                   "\\| 127\\.0\\.0\\.1:5555 \\| GET \"/boom\"\n"
                   ".* \\| 500 \\| .*\n"
                   ".* \\| 201 \\| .* GET \"/late\"\n"));
}

// Registering the same method and pattern twice, naming a parameter differently at a position
// already taken, or giving a pattern without a leading slash each throw logic_error.
TEST(RouterTest, RegistrationMistakesAreBugs) {
  Router router;
  router.Handle("GET", "/tools/:resourceId", Named("a"));
  EXPECT_THROW(router.Handle("GET", "/tools/:resourceId", Named("b")), std::logic_error);
  EXPECT_THROW(router.Handle("GET", "/tools/:other/x", Named("c")), std::logic_error);
  EXPECT_THROW(router.Handle("GET", "tools", Named("d")), std::logic_error);
}

// Builds a fresh directory per test with an uploads tree, a secret file beside it, and two
// symlinks. One symlink points outside uploads and one stays inside. Only uploads is mounted at
// "/uploads", after a router middleware that stamps a header.
class StaticRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/lorvane_static_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "uploads/sub/deep");
    Write(root_ / "uploads/a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
    // This file holds only the image signature and has no extension, so its type must come from
    // its content.
    Write(root_ / "uploads/noext", std::string("\x89PNG\r\n\x1a\n", 8));
    Write(root_ / "uploads/sub/deep/b.TXT", "hello");
    Write(root_ / "secret.txt", "secret");
    fs::create_symlink(root_ / "secret.txt", root_ / "uploads/link.txt");
    fs::create_symlink("../a.png", root_ / "uploads/sub/inside.png");

    router_.Use([](Request&, Response& res) {
      res.SetHeader("Access-Control-Allow-Credentials", "true");
      return true;
    });
    router_.Static("/uploads", (root_ / "uploads").string());
  }
  // Removes the whole tree, symlinks included, so tests do not see each other's files.
  void TearDown() override { fs::remove_all(root_); }

  static void Write(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }

  fs::path root_;
  Router router_;
};

// What the server would send: the body, or the file that stands for it.
std::string BodyOf(const Response& res) {
  if (!res.file) return res.body;
  if (res.file->Loaded()) return res.file->Content();
  std::string data(res.file->Size(), '\0');
  ssize_t n = ::pread(res.file->Fd(), data.data(), data.size(), 0);
  data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return data;
}

// The type comes from the extension regardless of case ("b.TXT"), or from the content when there
// is none. HEAD sends no body, but Content-Length is 14: eight signature bytes plus "pixels".
TEST_F(StaticRouteTest, ServesFilesWithTypeAndDate) {
  Response png = Call(router_, "GET", "/uploads/a.png");
  EXPECT_EQ(png.status, 200u);
  EXPECT_EQ(png.Header("Content-Type"), "image/png");
  EXPECT_EQ(BodyOf(png), std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
  EXPECT_THAT(std::string(png.Header("Last-Modified")),
              MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
  EXPECT_EQ(png.Header("Access-Control-Allow-Credentials"), "true");  // router middleware ran

  Response txt = Call(router_, "GET", "/uploads/sub/deep/b.TXT");
  EXPECT_EQ(BodyOf(txt), "hello");
  EXPECT_EQ(txt.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(Call(router_, "GET", "/uploads/noext").Header("Content-Type"), "image/png");
  EXPECT_EQ(Call(router_, "GET", "/uploads/sub/inside.png").status, 200u);  // a link that stays inside

  Response head = Call(router_, "HEAD", "/uploads/a.png");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(BodyOf(head), "");
  EXPECT_EQ(head.Header("Content-Length"), "14");
  EXPECT_EQ(head.Header("Content-Type"), "image/png");
}

// The server first asks for a file on its I/O thread, where nothing may wait
// for the disk: the answer comes from memory, or the request is deferred and
// asked again on a worker. Either way the client sees the same answer.
TEST_F(StaticRouteTest, OnTheIoThreadAnswersFromMemoryOrDefers) {
  // 300 KiB is large enough that the file is streamed rather than held in memory, as the checks
  // after the loop show.
  Write(root_ / "uploads/big.bin", std::string(300 * 1024, 'x'));
  auto on_loop = [&](const std::string& method, const std::string& target) {
    Request req(method, target, {}, "", "127.0.0.1:5555");
    // Marks the request as served on the I/O thread, where the router must not wait on the disk.
    req.SetMustNotBlock(true);
    Response res;
    router_.Serve(req, res);
    return res;
  };
  struct Case {
    std::string method, target;
    bool deferred;
  };
  const Case cases[] = {
      {"GET", "/uploads/a.png", false},  // just written: in memory
      {"HEAD", "/uploads/a.png", false},
      {"GET", "/uploads/sub/deep/b.TXT", false},
      {"GET", "/uploads/big.bin", false},        // read in pieces as it is sent
      {"GET", "/uploads/sub/inside.png", true},  // links are left to the worker
      {"GET", "/uploads/link.txt", true},
      {"GET", "/uploads/missing.png", true},
      {"GET", "/uploads/sub", true},
      {"GET", "/uploads/../secret.txt", false},  // refused before any look-up
  };
  // Each target is asked once as on the I/O thread and once as on a worker. A deferred first
  // answer must be left unwritten; any other must match the worker's status, body and headers.
  for (const auto& c : cases) {
    Response first = on_loop(c.method, c.target);
    Response worker = Call(router_, c.method, c.target);
    EXPECT_EQ(first.deferred, c.deferred) << c.target;
    if (first.deferred) {
      EXPECT_FALSE(first.written) << c.target;
      continue;
    }
    EXPECT_EQ(first.status, worker.status) << c.target;
    EXPECT_EQ(BodyOf(first), BodyOf(worker)) << c.target;
    for (std::string_view name :
         {"Content-Type", "Content-Length", "Last-Modified", "Content-Security-Policy"}) {
      EXPECT_EQ(first.Header(name), worker.Header(name)) << c.target << " " << name;
    }
  }
  Response big = Call(router_, "GET", "/uploads/big.bin");
  ASSERT_TRUE(big.file);
  EXPECT_FALSE(big.file->Loaded());
  EXPECT_EQ(big.file->Size(), 300u * 1024);
  // A small file just written is served from memory, unlike big.bin.
  EXPECT_TRUE(Call(router_, "GET", "/uploads/a.png").file->Loaded());
}

// Directories, missing files, dot-dot segments in plain or escaped form, backslashes, a NUL,
// absolute paths and a symlink that leads out all get the same plain 404 as an unmatched route.
// The static route also answers POST with a 404.
TEST_F(StaticRouteTest, RefusesEverythingOutsideTheDirectory) {
  // The absolute path of the secret file, appended after "/uploads/" in several forms below.
  const std::string absolute = (root_ / "secret.txt").string();
  const std::string targets[] = {
      "/uploads",
      "/uploads/",
      "/uploads/missing.png",
      "/uploads/sub",
      "/uploads/sub/",
      "/uploads/../secret.txt",
      "/uploads/%2e%2e/secret.txt",
      "/uploads/%2E%2E%2Fsecret.txt",
      "/uploads/..%2fsecret.txt",
      "/uploads/sub%2F..%2F..%2F..%2Fsecret.txt",
      "/uploads/sub/..%5C..%5Csecret.txt",
      "/uploads/a.png%00.txt",
      "/uploads/" + absolute,
      "/uploads//" + absolute,
      "/uploads/%2F" + absolute.substr(1),
      "/uploads/link.txt",
  };
  for (const auto& target : targets) {
    Response res = Call(router_, "GET", target);
    EXPECT_EQ(res.status, 404u) << target;
    EXPECT_EQ(res.body, "404 page not found") << target;
    EXPECT_EQ(res.Header("Content-Type"), "text/plain") << target;
  }
  EXPECT_EQ(Call(router_, "POST", "/uploads/a.png").status, 404u);
}

// Probes and scrapes write no access line, yet every request is counted
// under its route pattern, and requests no route matched under one label
// per method.
TEST(RouterTest, QuietRoutesWriteNoAccessLineAndEveryRequestIsCounted) {
  Router router;
  // accessLog = false drops the access line for this route only; its requests are still counted.
  router.Handle("GET", "/healthz", Named("health"), {}, {.accessLog = false});
  router.Handle("GET", "/tools/:resourceId", Named("tool"));
  router.Handle("POST", "/tools/:resourceId",
                [](Request&, Response& res) { res.Send(401, "text/plain", "no"); });
  // The metrics take their label set from the router's routes, then the router is told to count
  // into them.
  auto metrics = std::make_shared<RequestMetrics>(router.Labels());
  router.CountInto(metrics);

  log::Flush();  // lines of earlier tests are not this one's
  testing::internal::CaptureStdout();
  // "/tools/5" and "/tools/6" give the GET count of 2 for "/tools/:resourceId". The 404s, "BREW"
  // (counted as method "other") and the 301 for "/tools/5/" all fall under "unmatched".
  for (auto [method, target] :
       std::initializer_list<std::pair<const char*, const char*>>{{"GET", "/healthz"},
                                                                  {"GET", "/tools/5"},
                                                                  {"GET", "/tools/6"},
                                                                  {"POST", "/tools/6"},
                                                                  {"GET", "/nowhere"},
                                                                  {"POST", "/healthz"},
                                                                  {"BREW", "/pot"},
                                                                  {"GET", "/tools/5/"}}) {
    Call(router, method, target);
  }
  log::Flush();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::Not(HasSubstr("GET \"/healthz\"\n"))) << out;
  EXPECT_THAT(out, HasSubstr("GET \"/tools/5\"\n"));
  // The access line is dropped only for the matched quiet route; the same path with another method
  // is logged.
  EXPECT_THAT(out, HasSubstr("POST \"/healthz\"\n"));  // a 404 is logged as ever

  std::string text;
  metrics->WriteText(text);
  for (const char* line : {
           "lorvane_http_requests_total{route=\"/healthz\",method=\"GET\",status=\"200\"} 1\n",
           "lorvane_http_requests_total{route=\"/tools/:resourceId\",method=\"GET\",status=\"200\"} 2\n",
           "lorvane_http_requests_total{route=\"/tools/:resourceId\",method=\"POST\",status=\"401\"} 1\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"GET\",status=\"404\"} 1\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"GET\",status=\"301\"} 1\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"POST\",status=\"404\"} 1\n",
           "lorvane_http_requests_total{route=\"unmatched\",method=\"other\",status=\"404\"} 1\n",
           "lorvane_http_request_duration_seconds_count{route=\"/tools/:resourceId\",method=\"GET\"} 2\n",
           "lorvane_http_request_duration_seconds_bucket{route=\"/tools/"
           ":resourceId\",method=\"GET\",le=\"+Inf\"} 2\n",
       }) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  // No request, no series.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("method=\"DELETE\"")));
}

// Log lines written while Serve runs carry the request id in brackets, including the recovery
// error. A line written after Serve returns has none.
TEST(RouterTest, LogLinesWhileServingCarryTheRequestId) {
  Router router;
  router.Handle("GET", "/log", [](Request&, Response& res) {
    log::Line("inside the handler");
    res.Send(200, "text/plain", "ok");
  });
  router.Handle("GET", "/boom", [](Request&, Response&) { throw std::runtime_error("boom"); });
  auto serve = [&](std::string_view target, std::string_view id) {
    Request req("GET", target, {}, "", "127.0.0.1:5555");
    req.SetRequestId(id);
    Response res;
    router.Serve(req, res);
  };
  testing::internal::CaptureStderr();
  serve("/log", "rid-1");
  serve("/boom", "rid-2");
  log::Line("outside any request");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(" [rid-1] inside the handler\n"));
  EXPECT_THAT(err, HasSubstr(" [rid-2] request failed unexpectedly: boom\n"));
  EXPECT_THAT(err, MatchesRegex("(.|\n)*[0-9] outside any request\n"));
}

TEST(RouterTest, JsonAccessLinesCarryTheFactsAndTheRequestId) {
  Router router;
  router.Handle("GET", "/x/:p", Named("x"));
  // Replaces the default text access line with one JSON object per request.
  router.SetAccessLog(middleware::JsonAccessLine);
  // A path with a quote, a control byte and a byte that is not UTF-8 still
  // makes one valid JSON line.
  Request req("GET", "/x/a%22b%01%ff", {}, "", "10.0.0.7");
  req.SetRequestId("rid-json");
  Response res;
  log::Flush();
  testing::internal::CaptureStdout();
  router.Serve(req, res);
  log::Flush();
  std::string out = testing::internal::GetCapturedStdout();
  // Exactly one newline shows the whole record is a single line.
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  boost::system::error_code ec;
  auto line = boost::json::parse(out, ec);
  ASSERT_FALSE(ec) << out;
  const auto& o = line.as_object();
  EXPECT_EQ(o.at("status").as_int64(), 200);
  EXPECT_EQ(o.at("method").as_string(), "GET");
  // The decoded quote and control byte are kept, while the byte 0xff, which is not UTF-8, becomes
  // the replacement character.
  EXPECT_EQ(o.at("path").as_string(), "/x/a\"b\x01\xef\xbf\xbd");
  EXPECT_EQ(o.at("remote").as_string(), "10.0.0.7");
  EXPECT_EQ(o.at("request_id").as_string(), "rid-json");
  EXPECT_GE(o.at("latency_ms").to_number<double>(), 0.0);
  // The time carries a date, seconds and a numeric offset from UTC.
  EXPECT_THAT(std::string(o.at("time").as_string()),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}"));
}

}  // namespace
}  // namespace lorvane::http
