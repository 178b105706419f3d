// What one ordinary account could do to skew counters, put content where it
// does not belong or read whole tables, over HTTP, with the stored rows and
// counters checked afterwards: loose path ids, replies to foreign parents,
// links that are not web addresses, negative paging bounds; and a detail that
// cannot be read, which a cache must not take for a deleted item.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

class Misuse : public lorvane::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Exec(
        "INSERT INTO users (id, username, email, password, role) VALUES "
        "(1, 'alice', 'a@x.io', 'h', 'user'), (9, 'root', 'r@x.io', 'h', 'admin')");
    // Items 2 and 3 of each kind, with counters that a drift would show.
    for (int id : {2, 3}) {
      Exec(
          "INSERT INTO tools (resource_id, resource_name, submitter_id, status, loves, collections) "
          "VALUES (?, 'T', 1, 'pending', 41, 7)",
          {id});
      Exec(
          "INSERT INTO courses (course_id, name, status, loves, collections) VALUES (?, 'C', 'approved', 41, "
          "7)",
          {id});
      Exec(
          "INSERT INTO projects (project_id, name, status, github_url, loves, collections) "
          "VALUES (?, 'P', 'approved', 'https://example.com/p', 41, 7)",
          {id});
      Exec("INSERT INTO project_authors (project_id, user_id) VALUES (?, 1)", {id});
    }
    jwt::TokenSigner signer(lorvane::testing::kTestSecret);
    alice_ = Bearer(*signer.Generate(1, "alice", "user"));
    admin_ = Bearer(*signer.Generate(9, "root", "admin"));
  }

  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = Db().Exec(Context::Background(), sql, params);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  std::string Text(const std::string& sql, const db::Params& params = {}) {
    auto row = Db().QueryRow(Context::Background(), sql, params);
    EXPECT_TRUE(row && *row) << sql;
    std::string v;
    if (row && *row) {
      EXPECT_TRUE((*row)->Scan(v)) << sql;
    }
    return v;
  }
  // Every row and counter that the routes below could touch, as one text.
  std::string Snapshot() {
    return Text(
        "SELECT CONCAT_WS('|', "
        "(SELECT GROUP_CONCAT(CONCAT_WS(',', resource_id, loves, collections, views, status) ORDER BY "
        "resource_id) FROM tools), "
        "(SELECT GROUP_CONCAT(CONCAT_WS(',', course_id, loves, collections, views) ORDER BY course_id) FROM "
        "courses), "
        "(SELECT GROUP_CONCAT(CONCAT_WS(',', project_id, loves, collections, views, status, github_url) "
        "ORDER BY "
        "project_id) FROM projects), "
        "(SELECT COUNT(*) FROM likes), (SELECT COUNT(*) FROM collections), "
        "(SELECT COUNT(*) FROM comments), (SELECT COALESCE(SUM(reply_total), 0) FROM comments), "
        "(SELECT COUNT(*) FROM comment_likes), (SELECT COUNT(*) FROM course_resources_web), "
        "(SELECT COUNT(*) FROM resource_status_logs))");
  }

  test::HeaderList alice_, admin_;
};

// Every route that writes, with "{id}" where its item id goes and "{c}" where
// a comment id goes.
struct WriteRoute {
  std::string method, path, body;
  bool admin = false;
};

const std::vector<WriteRoute> kWriteRoutes = {
    {"POST", "/tools/{id}/like", ""},
    {"DELETE", "/tools/{id}/like", ""},
    {"POST", "/tools/{id}/collections", ""},
    {"DELETE", "/tools/{id}/collections", ""},
    {"POST", "/tools/{id}/views", ""},
    {"POST", "/tools/{id}/comments", R"({"content":"x"})"},
    {"DELETE", "/tools/{id}/comments/{c}", ""},
    {"POST", "/tools/{id}/comments/{c}/like", ""},
    {"POST", "/tools/{id}/comments/{c}/reply", R"({"content":"x"})"},
    {"DELETE", "/tools/{id}/comments/{c}/reply", ""},
    {"POST", "/course/{id}/like", ""},
    {"DELETE", "/course/{id}/like", ""},
    {"POST", "/course/{id}/collections", ""},
    {"DELETE", "/course/{id}/collections", ""},
    {"POST", "/course/{id}/view", ""},
    {"POST", "/course/{id}/comments", R"({"content":"x"})"},
    {"POST", "/course/{id}/comments/{c}/like", ""},
    {"POST", "/course/{id}/comments/{c}/reply", R"({"content":"x"})"},
    {"POST", "/course/{id}/resources", R"({"description":"d","resource":"https://example.com/r"})"},
    {"POST", "/projects/{id}/like", ""},
    {"DELETE", "/projects/{id}/like", ""},
    {"POST", "/projects/{id}/collected", ""},
    {"DELETE", "/projects/{id}/collected", ""},
    {"POST", "/projects/{id}/view", ""},
    {"PUT", "/projects/{id}", R"({"name":"n","description":"d","detail":"t","techStack":[],"catagory":"c"})"},
    {"DELETE", "/projects/{id}/comments/{c}/reply", ""},
    {"PUT", "/users/status/tool/{id}/statu", R"({"action":"pending"})"},
    {"DELETE", "/users/collection/tool/{id}/", ""},
    {"POST", "/admin/review/{id}", R"({"action":"approve","resourceType":"tool"})", true},
    {"GET", "/admin/review/{id}", R"({"action":"approve","resourceType":"tool"})", true},
};

std::string Fill(std::string path, const std::string& id, const std::string& comment) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{id}", id}, {"{c}", comment}}) {
    if (auto at = path.find(key); at != std::string::npos) path.replace(at, key.size(), value);
  }
  return path;
}

// An id that is not one integer never reaches a write: "2.6" would be stored
// as 3 by an INSERT but match nothing in the counter's WHERE.
TEST_F(Misuse, LooseIDsAreRefusedAndWriteNothing) {
  Exec(
      "INSERT INTO comments (comment_id, resource_type, resource_id, user_id, content) VALUES "
      "(3, 'tool', 3, 1, 'c'), (3000, 'course', 3, 1, 'c')");
  const std::string before = Snapshot();
  const char* bad_ids[] = {"2.6", "2-1", "3abc", "3e0", "0x3", "%203", "3%20", "99999999999999999999",
                           "+-3", ""};
  for (const auto& route : kWriteRoutes) {
    for (const char* bad : bad_ids) {
      // A loose item id, then a loose comment id beside a good item id.
      for (auto [id, comment] : {std::pair<std::string, std::string>{bad, "3"}, {"3", bad}}) {
        if (route.path.find("{c}") == std::string::npos && id == "3") continue;
        auto path = Fill(route.path, id, comment);
        auto res = Send(route.method, path, route.body,
                        {route.admin ? admin_[0] : alice_[0], {"Content-Type", "application/json"}});
        // An empty id segment is a different route (or a redirect); never a write.
        if (std::string(bad).empty()) {
          EXPECT_NE(res.status, 200) << route.method << " " << path;
          continue;
        }
        EXPECT_EQ(res.status, 400) << route.method << " " << path << " " << res.body;
        EXPECT_EQ(res.body, R"({"message":"Invalid resource ID","data":null})")
            << route.method << " " << path;
      }
    }
  }
  EXPECT_EQ(Snapshot(), before);
}

// Signs and leading zeros are one integer: every statement of the request
// binds the same plain value, so the row and its counter move together.
TEST_F(Misuse, OneIntegerReachesEveryStatement) {
  for (const char* kind : {"tools", "course", "projects"}) {
    SCOPED_TRACE(kind);
    const std::string base = std::string("/") + kind + "/";
    for (int cycle = 0; cycle < 3; ++cycle) {
      ASSERT_EQ(Send("POST", base + "+003/like", {}, alice_).status, 200);
      ASSERT_EQ(Send("DELETE", base + "0003/like", {}, alice_).status, 200);
    }
    ASSERT_EQ(Send("POST", base + "03/like", {}, alice_).status, 200);
  }
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(CONCAT(resource_type, resource_id) ORDER BY resource_type) FROM likes"),
            "course3,project3,tool3");
  for (const char* counter : {"SELECT GROUP_CONCAT(loves ORDER BY resource_id) FROM tools",
                              "SELECT GROUP_CONCAT(loves ORDER BY course_id) FROM courses",
                              "SELECT GROUP_CONCAT(loves ORDER BY project_id) FROM projects"}) {
    EXPECT_EQ(Text(counter), "41,42") << counter;
  }
}

// A reply answers a live top-level comment of the same kind and item, or
// nothing is written.
TEST_F(Misuse, RepliesGoOnlyUnderTheirOwnComment) {
  Exec(
      "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
      "deleted_at) "
      "VALUES (1, 'tool', 3, NULL, 1, 'top', NULL), (2, 'tool', 3, 1, 1, 'a reply', NULL), "
      "(4, 'tool', 3, NULL, 1, 'deleted', NOW()), (5, 'tool', 2, NULL, 1, 'other item', NULL), "
      "(6, 'course', 3, NULL, 1, 'other kind', NULL)");
  const std::string before = Snapshot();
  struct Case {
    std::string path;
    const char* why;
  };
  const Case refused[] = {
      {"/tools/3/comments/999/reply", "no such comment"},
      {"/tools/3/comments/2/reply", "a reply"},
      {"/tools/3/comments/4/reply", "a deleted comment"},
      {"/tools/3/comments/5/reply", "a comment of another item"},
      {"/tools/3/comments/6/reply", "a comment of another kind"},
      {"/course/3/comments/1/reply", "a tool's comment, from a course"},
      {"/projects/3/comments/1/reply", "a tool's comment, from a project"},
  };
  for (const auto& c : refused) {
    auto res = PostJson(c.path, R"({"content":"squat"})", alice_);
    EXPECT_EQ(res.status, 404) << c.why << " " << res.body;
    EXPECT_EQ(Json(res).at("data"), nullptr) << c.why;
  }
  EXPECT_EQ(Snapshot(), before);

  auto ok = PostJson("/tools/3/comments/1/reply", R"({"content":"fine"})", alice_);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(Text("SELECT CONCAT(c.parent_id, ':', p.reply_total) FROM comments c, comments p "
                 "WHERE c.content = 'fine' AND p.comment_id = 1"),
            "1:1");
}

// Links that show without review must be web addresses.
TEST_F(Misuse, UnreviewedLinksAreWebAddresses) {
  const char* bad_links[] = {"javascript:alert(document.cookie)",
                             "JavaScript:alert(1)",
                             "data:text/html,<b>",
                             " https://x.io",
                             "//x.io/a",
                             "httpx://x.io",
                             "http:/x.io"};
  const std::string before = Snapshot();
  for (const char* link : bad_links) {
    SCOPED_TRACE(link);
    boost::json::object resource{{"description", "d"}, {"resource", link}};
    auto res = PostJson("/course/3/resources", boost::json::serialize(resource), alice_);
    EXPECT_EQ(res.status, 400) << res.body;
    boost::json::object project{{"name", "n"},          {"description", "d"}, {"detail", "t"},
                                {"techStack", {"C++"}}, {"catagory", "c"},    {"github", link}};
    res = Send("PUT", "/projects/3", boost::json::serialize(project),
               {alice_[0], {"Content-Type", "application/json"}});
    EXPECT_EQ(res.status, 400) << res.body;
    res = PostJson("/projects/upload", boost::json::serialize(project), alice_);
    EXPECT_EQ(res.status, 400) << res.body;
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Text("SELECT COUNT(*) FROM course_contributors"), "0");

  // Web addresses in any letter case still work, and a project may have none.
  auto res =
      PostJson("/course/3/resources", R"({"description":"d","resource":"HTTPS://Example.com/r"})", alice_);
  EXPECT_EQ(res.status, 200) << res.body;
  res = Send(
      "PUT", "/projects/3",
      R"({"name":"n","description":"d","detail":"t","techStack":[],"catagory":"c","github":"Http://x.io"})",
      {alice_[0], {"Content-Type", "application/json"}});
  EXPECT_EQ(res.status, 200) << res.body;
  res = PostJson("/projects/upload",
                 R"({"name":"n","description":"d","detail":"t","techStack":[],"catagory":"c"})", alice_);
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Text("SELECT GROUP_CONCAT(resource_url) FROM course_resources_web"), "HTTPS://Example.com/r");
  EXPECT_EQ(Text("SELECT github_url FROM projects WHERE project_id = 3"), "Http://x.io");
}

// A status that is "approved" only once cut to its column is refused whole,
// never stored cut (which would publish the caller's own tool).
TEST_F(Misuse, AnOverlongStatusIsNotCut) {
  boost::json::object body{{"action", "approved" + std::string(247, ' ') + "x"}};
  auto res = Send("PUT", "/users/status/tool/3/statu", boost::json::serialize(body),
                  {alice_[0], {"Content-Type", "application/json"}});
  EXPECT_NE(res.status, 200) << res.body;
  EXPECT_EQ(Text("SELECT status FROM tools WHERE resource_id = 3"), "pending");
}

// A negative page bound is refused with the list's own error, never read as
// "no limit" (the whole table) or as an offset past the end.
TEST_F(Misuse, NegativePagingIsRefused) {
  for (int i = 10; i < 15; ++i) {
    Exec("INSERT INTO comments (resource_type, resource_id, user_id, content) VALUES ('tool', 3, 1, 'c')");
  }
  struct Case {
    std::string target, message;
  };
  const Case cases[] = {
      {"/tools/profile?page_size=-1", "failed to query tools: limit must not be negative"},
      {"/tools/search?keyword=T&page_size=-1", "failed to search tools: limit must not be negative"},
      {"/course?limit=-1", "failed to query courses: limit must not be negative"},
      {"/course?cursor=-1", "failed to query courses: offset must not be negative"},
      {"/course/search?limit=-1", "failed to search courses: limit must not be negative"},
      {"/course/search?cursor=-2", "failed to search courses: offset must not be negative"},
      {"/projects/profile?limit=-1", "failed to query projects: limit must not be negative"},
      {"/projects/profile?cursor=-1", "failed to query projects: offset must not be negative"},
      {"/projects/search?limit=-1", "failed to search projects: limit must not be negative"},
      {"/projects/search?cursor=-1abc", "failed to search projects: offset must not be negative"},
      {"/tools/3/comments?limit=-1", "failed to query comments: limit must not be negative"},
      {"/tools/3/comments?cursor=-1", "failed to query comments: offset must not be negative"},
      {"/course/3/comments?limit=-1", "failed to query comments: limit must not be negative"},
      {"/projects/3/comments?cursor=-5", "failed to query comments: offset must not be negative"},
      {"/admin/pending?type=tool&page_size=-1", "failed to query pending tools: limit must not be negative"},
  };
  for (const auto& c : cases) {
    auto res = Get(c.target, c.target.rfind("/admin", 0) == 0 ? admin_ : test::HeaderList{});
    EXPECT_EQ(res.status, 500) << c.target << " " << res.body;
    boost::json::object expected{{"data", nullptr}, {"message", c.message}};
    EXPECT_EQ(Json(res), boost::json::value(expected)) << c.target;
  }
  // The same lists with bounds of 0 and above still answer.
  EXPECT_EQ(Get("/tools/3/comments?limit=2&cursor=1").status, 200);
  EXPECT_EQ(Json(Get("/tools/3/comments?limit=2&cursor=1")).at("data").as_array().size(), 2u);
}

// A detail whose read fails answers 500 with the failure, not 404: only an
// item that is not there is "not found".
TEST_F(Misuse, ADetailThatCannotBeReadIsNotReportedMissing) {
  Exec("UPDATE tools SET status = 'approved' WHERE resource_id = 2");
  struct Case {
    std::string table, path, prefix;
  };
  const Case cases[] = {
      {"tools", "/tools/2", "failed to get tool: "},
      {"courses", "/course/2", "failed to get course: "},
      {"projects", "/projects/2", "failed to get project: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Exec("RENAME TABLE " + c.table + " TO " + c.table + "_away");
    auto res = Get(c.path);
    Exec("RENAME TABLE " + c.table + "_away TO " + c.table);
    EXPECT_EQ(res.status, 500);
    EXPECT_TRUE(Json(res).at("message").as_string().starts_with(c.prefix)) << res.body;
    EXPECT_EQ(Get(c.path).status, 200);
  }
}

}  // namespace
