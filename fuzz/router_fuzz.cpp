// Routing by method and path: a matched route's pattern, its parameters put
// back, is the request path; a trailing-slash redirect leads to a route, for
// the same method, at the path with its slash toggled; static files never
// come from outside their directory.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "http/router.hpp"

namespace {

namespace fs = std::filesystem;
using lorvane::http::Request;
using lorvane::http::Response;

constexpr std::string_view kPublic = "public";
constexpr std::string_view kSecret = "secret, outside";

// The shapes of the application's routes: groups, a group's own path,
// fixed segments beside parameters, a registered trailing slash.
constexpr std::pair<std::string_view, std::string_view> kRoutes[] = {
    {"GET", "/course"},
    {"GET", "/course/search"},
    {"GET", "/course/:courseId"},
    {"POST", "/course/:courseId/view"},
    {"GET", "/course/:courseId/textbooks/:textbookId/download"},
    {"POST", "/auth/login"},
    {"GET", "/users/profile"},
    {"DELETE", "/users/collection/:resourceType/:resourceId/"},
    {"PUT", "/users/status/:resourceType/:resourceId/statu"},
    {"GET", "/tools/profile"},
    {"GET", "/tools/:resourceId"},
    {"GET", "/tools/:resourceId/comments"},
    {"DELETE", "/tools/:resourceId/comments/:commentId"},
    {"POST", "/tools/:resourceId/comments/:commentId/reply"},
    {"GET", "/uploads/list"},
};

// The pattern with the request's parameters in place of ":name".
std::string PutBack(std::string_view pattern, const Request& req) {
  std::string path;
  while (!pattern.empty()) {
    auto end = pattern.find('/', 1);
    std::string_view segment = pattern.substr(0, end);
    if (segment.size() > 1 && segment[1] == ':') {
      std::string_view value = req.Param(segment.substr(2));
      FUZZ_CHECK(!value.empty() && value.find('/') == std::string_view::npos);
      path += "/" + std::string(value);
    } else {
      path += segment;
    }
    pattern = end == std::string_view::npos ? std::string_view() : pattern.substr(end);
  }
  return path;
}

struct Site {
  lorvane::http::Router router;
  Site() {
    fs::path root = fs::temp_directory_path() / ("lorvane-router-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root / "files");
    std::ofstream(root / "files" / "a.txt") << kPublic;
    std::ofstream(root / "secret.txt") << kSecret;
    std::error_code ignored;
    fs::create_symlink(root / "secret.txt", root / "files" / "link.txt", ignored);
    router.Static("/uploads", (root / "files").string());
    for (const auto& [method, pattern] : kRoutes) {
      router.Handle(method, pattern, [pattern = std::string(pattern)](Request& req, Response& res) {
        FUZZ_CHECK(PutBack(pattern, req) == req.Path());
        res.Send(200, "text/plain", pattern);
      });
    }
  }
};

Response Serve(const Site& site, std::string method, std::string_view target, Request* out = nullptr) {
  Request req(std::move(method), target, {}, "", "127.0.0.1:1");
  Response res;
  site.router.Serve(req, res);
  if (out) *out = std::move(req);
  return res;
}

std::string ToggleSlash(const std::string& path) {
  if (path.size() > 1 && path.back() == '/') return path.substr(0, path.size() - 1);
  return path + '/';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The access log goes to standard output; the fuzzer reports on standard error.
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Site site;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto space = input.find(' ');
  std::string method(space == std::string_view::npos ? "GET" : input.substr(0, space));
  std::string_view target = space == std::string_view::npos ? input : input.substr(space + 1);

  Request req;
  Response res = Serve(site, method, target, &req);
  FUZZ_CHECK(res.written);
  switch (res.status) {
    case 200:
      if (res.file) {
        // Only the one public file can be served.
        FUZZ_CHECK(res.file->Size() == kPublic.size());
      } else if (method == "HEAD") {
        FUZZ_CHECK(res.Header("Content-Length") == std::to_string(kPublic.size()));
      }
      break;
    case 301:
    case 307: {
      FUZZ_CHECK((res.status == 301) == (method == "GET"));
      std::string location(res.Header("Location"));
      FUZZ_CHECK(!location.empty() && location.front() == '/');
      if (res.status == 301) {
        // The link in the body carries the address HTML-escaped.
        std::string_view body = res.body;
        FUZZ_CHECK(body.starts_with("<a href=\"") && body.ends_with("\">Moved Permanently</a>."));
        std::string_view href = body.substr(9, body.size() - 9 - 24);
        FUZZ_CHECK(href.find_first_of("<>\"'") == std::string_view::npos);
      }
      // Followed, the redirect reaches a route at the toggled path, with the
      // same query.
      Request next;
      Response followed = Serve(site, method, location, &next);
      FUZZ_CHECK(followed.status == 200);
      FUZZ_CHECK(next.Path() == ToggleSlash(req.Path()));
      FUZZ_CHECK(next.RawQuery() == req.RawQuery());
      break;
    }
    case 404:
      FUZZ_CHECK(res.body == "404 page not found");
      break;
    default:
      FUZZ_CHECK(false);  // 500: something threw
  }
  return 0;
}
