// The answers every route of a kind shares, route by route from the table
// or from docs/openapi.json: protected routes want a token, write routes read
// their path ids strictly, public reads answer 304 to a matching ETag,
// limited routes answer 429, and a database that is gone is a 500 in the
// error envelope everywhere. (With LORVANE_CONTRACT_REPLIES set, these
// replies are checked against the document too.)

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "support/submission_test.hpp"
#include "support/test_app.hpp"

using namespace lorvane;
using namespace std::chrono_literals;

namespace {

// Route pairs a method with a concrete target and feeds every table-driven test. kProtected and
// ItemRoutes give hand-written route lists, while Document and Filled turn each path of the
// shipped description into a callable target, so new documented operations are covered without
// editing the tests. Call adds the JSON content type and a body; the limit and closed-database
// tests instead build servers of their own and use test::Fetch, because those answers need
// settings or a pool the fixture's server does not have.
struct Route {
  std::string method;
  std::string target;
};

// Every route behind AuthMiddleware, ids filled in.
const std::vector<Route> kProtected = {
    {"POST", "/users/logout"},
    {"GET", "/users/profile"},
    {"GET", "/users/status"},
    {"GET", "/users/collection"},
    {"POST", "/users/update"},
    {"DELETE", "/users/collection/tool/1/"},
    {"GET", "/users/summit"},
    {"PUT", "/users/status/tool/1/statu"},
    {"POST", "/users/profile/new_email"},
    {"POST", "/users/profile/new_passward"},
    {"POST", "/tools/submit"},
    {"POST", "/course/submit"},
    {"POST", "/projects/upload"},
    {"PUT", "/projects/1"},
    {"POST", "/course/1/resources"},
    {"GET", "/course/1/textbooks/1/download"},
    {"POST", "/api/upload/image"},
    {"POST", "/api/upload/process"},
    {"GET", "/admin/pending"},
    {"POST", "/admin/review/1"},
    {"GET", "/admin/review/1"},
};

// The interaction routes of each kind with these ids; only those whose
// path holds a comment id when comments_only.
std::vector<Route> ItemRoutes(const std::string& item_id = "1", const std::string& comment_id = "1",
                              bool comments_only = false) {
  // Per kind: like and unlike, bookmark and unbookmark, new comment, then four comment routes;
  // nine routes each, 27 in all, or 12 with comments_only.
  std::vector<Route> routes;
  for (const auto& [prefix, bookmark] : std::vector<std::pair<std::string, std::string>>{
           {"/tools/", "/collections"}, {"/course/", "/collections"}, {"/projects/", "/collected"}}) {
    const std::string item = prefix + item_id, comment = item + "/comments/" + comment_id;
    if (!comments_only) {
      for (const auto& [method, tail] :
           std::vector<std::pair<std::string, std::string>>{{"POST", "/like"},
                                                            {"DELETE", "/like"},
                                                            {"POST", bookmark},
                                                            {"DELETE", bookmark},
                                                            {"POST", "/comments"}}) {
        routes.push_back({method, item + tail});
      }
    }
    routes.push_back({"DELETE", comment});
    routes.push_back({"POST", comment + "/like"});
    routes.push_back({"POST", comment + "/reply"});
    routes.push_back({"DELETE", comment + "/reply"});
  }
  return routes;
}

// A documented path with its parameters filled: the kind word "tool", ids 1.
std::string Filled(std::string_view path) {
  // Example: "/course/{courseId}/textbooks/{textbookId}/download" appends "/course/", then "1" for
  // the first name, "/textbooks/", "1" again, and finally the rest "/download", when no '{' is
  // left.
  std::string out;
  while (!path.empty()) {
    auto open = path.find('{');
    out += path.substr(0, open);
    // Placed after the append so the text after the last parameter is kept.
    if (open == std::string_view::npos) break;
    auto close = path.find('}', open);
    // Only a parameter named resourceType becomes "tool"; every other name becomes "1".
    out += path.substr(open + 1, close - open - 1) == "resourceType" ? "tool" : "1";
    path.remove_prefix(close + 1);
  }
  return out;
}

boost::json::value Document() {
  // Anchored at LORVANE_SOURCE_DIR so the read does not depend on the working directory.
  std::ifstream in(std::filesystem::path(LORVANE_SOURCE_DIR) / "docs/openapi.json");
  return boost::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // toupper gets an unsigned char, since passing a negative char is undefined.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class RouteStatuses : public lorvane::testing::SubmissionTest {
 protected:
  test::HttpResponse Call(const Route& r, test::HeaderList headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    // Non-GET requests carry "{}" so routes that bind a body get past binding; GET sends none.
    return Send(r.method, r.target, r.method == "GET" ? "" : "{}", std::move(headers));
  }
};

TEST_F(RouteStatuses, ProtectedRoutesWantAToken) {
  auto routes = kProtected;
  // The 27 interaction routes with ids 1 join the hand list.
  for (const auto& r : ItemRoutes()) routes.push_back(r);
  for (const auto& r : routes) {
    auto res = Call(r);
    EXPECT_EQ(res.status, 401) << r.method << " " << r.target;
    // The same message for every route shows the token is checked before path ids or bodies are
    // read.
    EXPECT_EQ(res.body, R"({"message":"Authorization header required","data":null})") << r.target;
    EXPECT_EQ(res.Header("Cache-Control"), "no-store") << r.target;
  }
}

TEST_F(RouteStatuses, WriteRoutesRefuseIdsThatAreNotNumbers) {
  // Making alice an admin keeps the admin routes from being refused on role before they parse the
  // id.
  Exec("UPDATE users SET role = 'admin' WHERE id = 1");
  auto routes = ItemRoutes("x");
  // Adds the four comment routes per kind with a valid item id and "x" as the comment id, 12
  // routes.
  for (const auto& r : ItemRoutes("1", "x", true)) routes.push_back(r);
  routes.push_back({"POST", "/tools/x/views"});
  routes.push_back({"POST", "/course/x/view"});
  routes.push_back({"POST", "/projects/x/view"});
  routes.push_back({"PUT", "/projects/x"});
  routes.push_back({"PUT", "/users/status/tool/x/statu"});
  routes.push_back({"DELETE", "/users/collection/tool/x/"});
  routes.push_back({"POST", "/course/x/resources"});
  routes.push_back({"POST", "/admin/review/x"});
  routes.push_back({"GET", "/admin/review/x"});
  for (const auto& r : routes) {
    auto res = Call(r, Auth(1, "alice", "admin"));
    EXPECT_EQ(res.status, 400) << r.method << " " << r.target;
    EXPECT_EQ(res.body, R"({"message":"Invalid resource ID","data":null})") << r.method << " " << r.target;
  }
}

TEST_F(RouteStatuses, PublicReadsAnswerNotModifiedToTheirTag) {
  Exec(
      "INSERT INTO tools (resource_id, resource_name, category, description, submitter_id, status) VALUES "
      "(1, 'vim', 'Editor', 'modal', 1, 'approved')");
  Exec("INSERT INTO courses (course_id, name, semester) VALUES (1, 'Compilers', '2026 spring')");
  Exec(
      "INSERT INTO projects (project_id, name, category, description, status) VALUES "
      "(1, 'Lorvane', 'Web', 'back end', 'approved')");
  for (std::string target : {"/tools/profile", "/tools/search?keyword=vim", "/tools/1", "/tools/1/comments",
                             "/course", "/course/search?keyword=Comp", "/course/1", "/course/1/comments",
                             "/course/1/resources", "/projects/profile", "/projects/search?keyword=Lor",
                             "/projects/1", "/projects/1/comments", "/docs", "/openapi.json"}) {
    auto first = Get(target);
    // /docs answers 503 where the page's files are not installed.
    if (target == "/docs" && first.status == 503) continue;
    // ASSERT stops the test at the first target that does not answer 200, since its tag would be
    // meaningless.
    ASSERT_EQ(first.status, 200) << target << ": " << first.body;
    std::string tag = first.Header("ETag");
    ASSERT_FALSE(tag.empty()) << target;
    // The exact tag of the first reply; expects 304, no body and the same tag back.
    auto again = Get(target, {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304) << target;
    EXPECT_EQ(again.body, "") << target;
    EXPECT_EQ(again.Header("ETag"), tag) << target;
  }
}

// Each documented write announcing a body over the 32 MiB limit is refused
// from its header alone, before any middleware.
TEST_F(RouteStatuses, WritesRefuseBodiesOverTheLimit) {
  int writes = 0;
  const auto doc = Document();
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    for (const auto& [method, op] : item.as_object()) {
      std::string upper = Upper(method);
      if (upper != "POST" && upper != "PUT") continue;
      ++writes;
      // Content-Length is 33554433, one byte over 32 MiB, with no body sent and no token, so the
      // 413 has to come from the header ahead of the token check.
      auto res = Send(upper, Filled(path), "", {{"Content-Length", std::to_string(32 * 1024 * 1024 + 1)}});
      EXPECT_EQ(res.status, 413) << upper << " " << path;
      EXPECT_TRUE(lorvane::testing::Json(res).at("data").is_null()) << upper << " " << path;
    }
  }
  // Guards against the loop passing while it visits few or no operations.
  EXPECT_GT(writes, 30);
}

TEST_F(RouteStatuses, MissingUploadsAreThePlainNotFound) {
  for (std::string method : {"GET", "HEAD"}) {
    // A name that does not exist under /uploads, for both GET and HEAD.
    auto res = Send(method, "/uploads/images/none.png");
    EXPECT_EQ(res.status, 404) << method;
    EXPECT_EQ(res.Header("Content-Type"), "text/plain") << method;
  }
}

// Every limit at one request an hour.
lorvane::testing::TestServer& OneRequestServer() {
  // Built once per process; with every named limit at one per hour, the second request in a pair
  // is over whichever limit applies.
  static lorvane::testing::TestServer server(app::AppSettings{.limits = {.login = {1, 1h},
                                                                         .loginFailures = {1, 1h},
                                                                         .registration = {1, 1h},
                                                                         .forgotPassword = {1, 1h},
                                                                         .writes = {1, 1h},
                                                                         .imageDownloads = {1, 1h}}});
  return server;
}

TEST_F(RouteStatuses, LimitedRoutesAnswerTooManyRequests) {
  const std::vector<Route> limited = {
      {"POST", "/auth/register"},
      {"POST", "/auth/login"},
      {"POST", "/auth/forgot-password"},
      {"POST", "/api/upload/process"},
      {"POST", "/tools/submit"},
      {"POST", "/course/submit"},
      {"POST", "/projects/upload"},
      {"POST", "/course/1/resources"},
      {"POST", "/api/upload/image"},
      {"POST", "/tools/1/comments"},
      {"POST", "/course/1/comments"},
      {"POST", "/projects/1/comments"},
      {"POST", "/tools/1/comments/1/reply"},
      {"POST", "/course/1/comments/1/reply"},
      {"POST", "/projects/1/comments/1/reply"},
  };
  auto port = OneRequestServer().Port();
  for (const auto& r : limited) {
    // The first may pass (writes share one count); the second cannot.
    test::HttpResponse res;
    // Only the second reply is checked: the first may already be refused, as routes under the
    // writes limit share one count.
    for (int i = 0; i < 2; ++i) {
      auto headers = Auth();
      headers.emplace_back("Content-Type", "application/json");
      res = test::Fetch(port, {.method = r.method, .target = r.target, .headers = headers, .body = "{}"});
    }
    EXPECT_EQ(res.status, 429) << r.target;
    EXPECT_EQ(res.body, R"({"message":"too many requests, try again later","data":null})") << r.target;
    EXPECT_FALSE(res.Header("Retry-After").empty()) << r.target;
  }
}

// Each documented operation on a server whose database pool is closed: the
// routes that need the database (the token check included) answer 500 in
// the error envelope, never 200 or a plain 401.
TEST_F(RouteStatuses, EveryRouteAnswersAFailedDatabaseWithTheEnvelope) {
  // A separate pool on the shared test database, closed before use and given only to this server,
  // so the fixture's database stays open.
  auto db = db::Database::Open(lorvane::testing::SharedTestDatabase().Dsn());
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE((*db)->Close());
  lorvane::testing::TestServer server({}, *db);
  int failed = 0;
  const auto doc = Document();
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    for (const auto& [method, op] : item.as_object()) {
      // Only operations that document a 500 are tried.
      if (!op.as_object().at("responses").as_object().contains("500")) continue;
      std::string target = Filled(path);
      std::string upper = Upper(method);
      auto headers = Auth();
      headers.emplace_back("Content-Type", "application/json");
      // A body the records bind: the failure must come from the database.
      auto res = test::Fetch(
          server.Port(), {.method = upper,
                          .target = target,
                          .headers = headers,
                          .body = upper == "GET" ? "" : R"({"username_or_email":"alice","password":"x"})"});
      if (res.status == 500) {
        ++failed;
        auto body = lorvane::testing::Json(res);
        EXPECT_TRUE(body.at("data").is_null()) << upper << " " << target;
        EXPECT_FALSE(body.at("message").as_string().empty()) << upper << " " << target;
      } else {
        // Refused before any read: binding, or a reply that needs none.
        EXPECT_TRUE(res.status == 400 || res.status == 401) << upper << " " << target << ": " << res.status;
      }
    }
  }
  // At least 41 operations must reach the 500, so a run where most routes stop earlier fails.
  EXPECT_GT(failed, 40);
}

}  // namespace
