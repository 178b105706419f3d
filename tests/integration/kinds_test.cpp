// What the three item kinds (tools, courses, projects) share, one test per
// behaviour over a small table of the kinds' routes, bodies and tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "support/submission_test.hpp"

namespace {

using lorvane::testing::Json;

// A submission whose list statement cannot be prepared fails as a whole.
struct SubmitCase {
  std::string kind;
  std::string route;
  std::string body;
  std::vector<std::string> hidden;  // tables hidden in turn, one per request
  std::vector<std::string> tables;  // stay empty
};

const SubmitCase kSubmits[] = {
    {"tool",
     "/tools/submit",
     R"({"name":"a","link":"l","description":"d","description_detail":"dd","catagory":"c",
         "tags":["t"],"images":["/p.png"]})",
     {"tool_tags", "tool_images"},
     {"tools", "tool_tags", "tool_images", "tool_contributors"}},
    {"course",
     "/course/submit",
     R"({"name":"a","teacher":["t"],"category":["c"]})",
     {"course_categories"},
     {"courses", "course_teachers", "course_categories", "course_contributors"}},
    {"project",
     "/projects/upload",
     R"({"name":"a","description":"d","detail":"dd","techStack":["x"],"catagory":"c"})",
     {"project_tech_stack"},
     {"projects", "project_tech_stack", "project_authors"}},
};

class SubmitByKind : public lorvane::testing::SubmissionTest {};

TEST_F(SubmitByKind, AStatementThatCannotBePreparedCommitsNothing) {
  for (const auto& c : kSubmits) {
    for (const auto& table : c.hidden) {
      SCOPED_TRACE(c.kind + " without " + table);
      HideTable(table);
      auto res = PostJson(c.route, c.body, Auth());
      EXPECT_EQ(res.status, 500);
      EXPECT_TRUE(Json(res).at("message").as_string().starts_with("failed to prepare statement: "))
          << res.body;
      TearDown();
      for (const auto& written : c.tables) EXPECT_EQ(Count("SELECT COUNT(*) FROM " + written), 0) << written;
    }
  }
}

// The reads of one item kind: a list, a search, a detail and what the detail
// must show of the item's lists.
struct ReadCase {
  std::string kind;
  std::vector<std::string> seed;
  std::vector<std::string> routes;
  std::string detail;
  std::vector<std::string> detail_shows;
};

const ReadCase kReads[] = {
    {"tool",
     {"INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
      "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) VALUES "
      "(1, 'tool', 'Alpha', 'https://x.io/a', 'short', 'long', 'Editor', 1, 'approved', 1, 1, NOW(), NOW())",
      "INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'tag-one'), (1, 'tag-two')",
      "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (1, '/i/a.png', 0)"},
     {"/tools/profile", "/tools/search?keyword=Alpha"},
     "/tools/1",
     {"tag-one", "tag-two", "/i/a.png"}},
    {"course",
     {"INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, views, loves, "
      "collections, created_at, updated_at) VALUES "
      "(1, 'course', 'Algorithms', '2025-fall', 4, '/c/1.png', 1, 1, 0, NOW(), NOW())",
      "INSERT INTO course_teachers (course_id, teacher_name) VALUES (1, 'Tarjan'), (1, 'Knuth')",
      "INSERT INTO course_categories (course_id, category) VALUES (1, 'Theory')"},
     {"/course", "/course/search?keyword=Algo", "/course/1/resources"},
     "/course/1",
     {"Tarjan", "Knuth", "Theory"}},
    {"project",
     {"INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, "
      "cover, status, views, loves, created_at, updated_at) VALUES "
      "(1, 'project', 'Lorvane', 'short', 'long', 'https://github.com/x/l', 'Web', '', 'approved', 1, 1, "
      "NOW(), NOW())",
      "INSERT INTO project_tech_stack (project_id, tech) VALUES (1, 'Go')",
      "INSERT INTO project_authors (project_id, user_id) VALUES (1, 1)"},
     {"/projects/profile", "/projects/search?keyword=Lor"},
     "/projects/1",
     {"alice", "Go"}},
};

class ReadByKind : public lorvane::testing::SubmissionTest {};

// Every read of a request runs on one pooled connection: on a pool of one, a
// request that wanted a second would wait until its client gives up.
TEST_F(ReadByKind, OneConnectionPerRequest) {
  auto pool = lorvane::db::Database::Open(lorvane::testing::SharedTestDatabase().Dsn(),
                                          {.max_open = 1, .max_idle = 1});
  ASSERT_TRUE(pool) << pool.error().message;
  lorvane::testing::TestServer server({}, *pool);
  for (const auto& c : kReads) {
    SCOPED_TRACE(c.kind);
    for (const auto& sql : c.seed) Exec(sql);
    std::vector<std::string> routes = c.routes;
    routes.push_back(c.detail);
    for (const auto& route : routes) {
      auto res = lorvane::test::Fetch(server.Port(), {.target = route});
      EXPECT_EQ(res.status, 200) << route << " " << res.body;
      if (route == c.detail) {
        for (const auto& shown : c.detail_shows) EXPECT_NE(res.body.find(shown), std::string::npos) << shown;
      }
    }
  }
}

}  // namespace
