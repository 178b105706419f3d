// The API description against the server: docs/openapi.json names exactly
// the routes of the route table, the server serves that very document, and
// the reference page and its files go out with the types a browser needs.
// (Real replies are checked against the document's schemas by
// tests/contract/check_replies.py over what the integration tests record.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "handler/docs_handler.hpp"
#include "http/router.hpp"
#include "support/test_app.hpp"

using namespace lorvane;

namespace {

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DocumentText() {
  // Reads docs/openapi.json under LORVANE_SOURCE_DIR. The route check and the served-document
  // check both compare against this text.
  return ReadFile(std::filesystem::path(LORVANE_SOURCE_DIR) / "docs/openapi.json");
}

// "/tools/:resourceId" -> "/tools/{resourceId}"; the static prefix's
// "*filepath" -> "{filepath}".
std::string AsTemplate(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    // Each segment is cut with its leading slash, because the search starts at index 1 and skips
    // that slash. For "/a/:id/b" the segments are "/a", "/:id" and "/b", giving "/a/{id}/b".
    auto slash = path.find('/', 1);
    std::string_view segment = path.substr(0, slash);
    // More than two characters means a name follows the ":" or "*"; a bare "/:" is copied as it
    // is.
    if (segment.size() > 2 && (segment[1] == ':' || segment[1] == '*')) {
      out += "/{" + std::string(segment.substr(2)) + "}";
    } else {
      out += segment;
    }
    // The last segment has no slash after it, so the rest of the path is dropped. A trailing slash
    // becomes a final "/" segment and is kept.
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
  }
  return out;
}

std::set<std::string> DocumentedRoutes() {
  std::set<std::string> routes;
  auto doc = boost::json::parse(DocumentText());
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    // Only keys that name an HTTP method count; other keys of a path item, such as shared
    // parameters, are skipped. Methods are upper-cased to match the router's labels.
    for (const auto& [method, op] : item.as_object()) {
      std::string upper(method);
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "GET" || upper == "PUT" || upper == "POST" || upper == "DELETE" || upper == "HEAD" ||
          upper == "PATCH" || upper == "OPTIONS")
        routes.insert(upper + " " + std::string(path));
    }
  }
  return routes;
}

std::set<std::string> TableRoutes() {
  // A fresh app on the shared test database. Its router's patterns are turned into templates, so
  // each entry reads like a documented one, for example "GET /tools/{resourceId}".
  auto app = app::NewApp(lorvane::testing::SharedDatabase(), {.tokenSecret = lorvane::testing::kTestSecret});
  auto router = app::NewRouter(app);
  std::set<std::string> routes;
  for (const auto& route : router->List()) routes.insert(route.method + " " + AsTemplate(route.pattern));
  return routes;
}

std::string Listed(const std::set<std::string>& routes) {
  std::string out;
  // One indented route per line, for the failure messages.
  for (const auto& r : routes) out += "  " + r + "\n";
  return out;
}

TEST(RouteListing, WritesParametersAndStaticPrefixes) {
  http::Router router;
  router.Handle("GET", "/a/:id/b", [](http::Request&, http::Response&) {});
  router.Handle("DELETE", "/a/:id/", [](http::Request&, http::Response&) {});
  router.Handle("GET", "/", [](http::Request&, http::Response&) {});
  router.Static("/files", "/nonexistent");
  std::vector<http::RouteLabel> expected = {{"GET", "/"},
                                            {"DELETE", "/a/:id/"},
                                            {"GET", "/a/:id/b"},
                                            {"GET", "/files/*filepath"},
                                            {"HEAD", "/files/*filepath"}};
  EXPECT_EQ(router.List(), expected);
  EXPECT_EQ(AsTemplate("/a/:id/b"), "/a/{id}/b");
  EXPECT_EQ(AsTemplate("/users/collection/:resourceType/:resourceId/"),
            "/users/collection/{resourceType}/{resourceId}/");
  EXPECT_EQ(AsTemplate("/files/*filepath"), "/files/{filepath}");
}

class Contract : public lorvane::testing::AppTest {};

TEST_F(Contract, DocumentNamesExactlyTheRouteTable) {
  auto documented = DocumentedRoutes();
  auto table = TableRoutes();
  // Differences are taken both ways, so each failure names the routes on its own side.
  std::set<std::string> undocumented, missing;
  for (const auto& r : table)
    if (!documented.contains(r)) undocumented.insert(r);
  for (const auto& r : documented)
    if (!table.contains(r)) missing.insert(r);
  EXPECT_TRUE(undocumented.empty()) << "routes the document lacks:\n" << Listed(undocumented);
  EXPECT_TRUE(missing.empty()) << "documented routes the server lacks:\n" << Listed(missing);
  // Keeps the check from passing when both sets come out short or empty.
  EXPECT_GT(table.size(), 60u);
}

TEST_F(Contract, ServesTheDocumentAsBuilt) {
  std::string text = DocumentText();
  ASSERT_FALSE(text.empty());
  // Built from the file in this checkout: a stale build fails here.
  EXPECT_TRUE(handler::OpenAPIDocument() == text)
      << "the server's document differs from docs/openapi.json: rebuild";
  auto res = Get("/openapi.json");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
  // Uses == rather than EXPECT_EQ, here and above, so a mismatch prints a short message instead of
  // two whole documents.
  EXPECT_TRUE(res.body == text) << "GET /openapi.json differs from docs/openapi.json";
  // A public read like the others: tagged, and answered 304 when unchanged.
  ASSERT_FALSE(res.Header("ETag").empty());
  EXPECT_EQ(Get("/openapi.json", {{"If-None-Match", res.Header("ETag")}}).status, 304);
  EXPECT_EQ(lorvane::testing::Json(res).at("openapi"), "3.1.0");
}

// A folder with the page's files, standing in for swagger-ui-dist.
class DocsPage : public lorvane::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Named after the process id, so separate test processes get separate folders. The index.html
    // points at an outside host, and the page route must never serve it.
    dir_ = std::filesystem::temp_directory_path() / ("lorvane-docs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "swagger-ui-bundle.js") << "window.SwaggerUIBundle = function () {};\n";
    std::ofstream(dir_ / "swagger-ui.css") << "body { margin: 0 }\n";
    std::ofstream(dir_ / "index.html") << "<script src=\"https://cdn.example/x.js\"></script>\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(DocsPage, ServesThePageAndItsFilesWithTheirCharsets) {
  lorvane::testing::TestServer server({.docsUIDir = dir_.string()});
  auto get = [&](const std::string& target) {
    return test::Fetch(server.Port(), {.method = "GET", .target = target});
  };
  auto page = get("/docs");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  // The page is not the folder's index.html: it loads the description from /openapi.json and the
  // bundle from under /docs.
  EXPECT_NE(page.body.find("url: \"/openapi.json\""), std::string::npos);
  EXPECT_NE(page.body.find("src=\"/docs/swagger-ui-bundle.js\""), std::string::npos);
  // Nothing on the page loads from another host.
  EXPECT_EQ(page.body.find("http"), std::string::npos);

  struct Case {
    std::string target;
    unsigned status;
    std::string type;
  };
  // Each file goes out with its type and charset. Anything else, including an escaped way out of
  // the folder, is a plain-text 404.
  for (const auto& c : std::vector<Case>{
           {"/docs/swagger-ui-bundle.js", 200, "application/javascript; charset=utf-8"},
           {"/docs/swagger-ui.css", 200, "text/css; charset=utf-8"},
           // Only the page's own files: the package's sample page points
           // at an outside host.
           {"/docs/index.html", 404, "text/plain"},
           {"/docs/..%2Fetc%2Fpasswd", 404, "text/plain"},
           // Listed but absent from the folder.
           {"/docs/favicon-32x32.png", 404, "text/plain"},
       }) {
    auto res = get(c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.Header("Content-Type"), c.type) << c.target;
  }
  // The file goes out byte for byte as written.
  EXPECT_EQ(get("/docs/swagger-ui-bundle.js").body, "window.SwaggerUIBundle = function () {};\n");
}

TEST_F(DocsPage, AnswersUnavailableWithoutTheFolder) {
  lorvane::testing::TestServer server({.docsUIDir = (dir_ / "absent").string()});
  // The page and the files alike get a 503 with a JSON message and no-store while the folder is
  // absent.
  for (std::string target : {"/docs", "/docs/swagger-ui-bundle.js"}) {
    auto res = test::Fetch(server.Port(), {.method = "GET", .target = target});
    EXPECT_EQ(res.status, 503) << target;
    EXPECT_EQ(
        res.body,
        R"json({"message":"reference page not installed (run scripts/install-deps.sh)","data":null})json");
    EXPECT_EQ(res.Header("Cache-Control"), "no-store");
  }
  // The document itself needs no folder.
  EXPECT_EQ(test::Fetch(server.Port(), {.method = "GET", .target = "/openapi.json"}).status, 200);
}

}  // namespace
