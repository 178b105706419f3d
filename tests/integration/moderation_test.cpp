// The administrators' queue and review over HTTP: entry shapes with their
// alias keys, kind words, paging arithmetic, verdicts and reject reasons, the
// course review's log rows, and the role check.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "handler/admin_handler.hpp"
#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// Tests of the administrators' pending queue and review routes over HTTP, run against a seeded
// database. The fixture adds the administrator account on top of the base fixture's setup. Each
// test calls Seed (or its own inserts) before sending requests with the Admin() headers. Each then
// compares whole JSON bodies or the stored rows, the latter read back through StatusOf as
// "status|reason|audited". A last test checks the queue's offset arithmetic by calling
// PendingOffset directly, with no server.
class Moderation : public lorvane::testing::SubmissionTest {
 protected:
  // The administrator root (9) exists in every test: the admin routes read
  // the account's current role.
  void SetUp() override {
    SubmissionTest::SetUp();
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(9, 'root', 'root', 'r@x.io', 'h', 'admin', NOW(), NOW())");
  }
  // Signs for id 9, name root and role admin, matching the row SetUp inserts.
  test::HeaderList Admin() { return Auth(9, "root", "admin"); }
  test::HttpResponse AdminGet(const std::string& target) { return Get(target, Admin()); }

  void Tool(int id, const std::string& name, const std::string& status, const std::string& created) {
    Exec(
        "INSERT INTO tools (resource_id, resource_name, resource_link, description, category, submitter_id, "
        "status, created_at, updated_at) VALUES (?, ?, ?, ?, 'Editor', 1, ?, ?, ?)",
        {id, name, "https://x.io/" + name, name + " in short", status, created, created});
  }

  // alice (1), bob (2) and the administrator root (9); pending tools 1 (two
  // tags) and 2 (none), approved tool 3; course 1 by alice and bob, course 2
  // by nobody; pending project 1 by bob with two technologies, approved 2.
  void Seed() {
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(2, 'bob', 'bob', 'b@x.io', 'h', 'user', NOW(), NOW())");
    // The creation times differ so that the queue's newest-first order is fixed: nano (1 March,
    // 11:30) is listed before vim. Tool 3 is approved, so it never appears in the queue.
    Tool(1, "vim", "pending", "2026-03-01 10:00:00");
    Tool(2, "nano", "pending", "2026-03-02 11:30:05");
    Tool(3, "emacs", "approved", "2026-03-03 10:00:00");
    Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'modal'), (1, 'terminal')");
    Exec(
        "INSERT INTO courses (course_id, name, semester, created_at, updated_at) VALUES "
        "(1, 'Compilers', '2026 spring', '2026-02-01 08:00:00', NOW()), "
        "(2, 'Orphan', NULL, '2026-02-02 08:00:00', NOW())");
    Exec("INSERT INTO course_categories (course_id, category) VALUES (1, 'CS'), (1, 'Theory')");
    Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (1, 1), (1, 2)");
    // Project 2 is approved and has an empty description and link, so only project 1 is queued and
    // the project total is 1.
    Exec(
        "INSERT INTO projects (project_id, name, description, github_url, category, status, created_at, "
        "updated_at) VALUES (1, 'Lorvane', 'A back end', 'https://github.com/x/l', 'Web', 'pending', "
        "'2026-01-05 09:00:00', NOW()), (2, 'Done', '', '', 'Web', 'approved', '2026-01-06 09:00:00', "
        "NOW())");
    Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (1, 'C++'), (1, 'MariaDB')");
    Exec("INSERT INTO project_authors (project_id, user_id) VALUES (1, 2)");
  }

  // Gives "" when no row matches. A missing reason reads as the word NULL, and the last field is 1
  // once audit_time is set, so an approved, reasonless tool reads "approved|NULL|1".
  std::string StatusOf(const std::string& table, const std::string& key, int id) {
    auto t =
        Texts("SELECT CONCAT_WS('|', status, COALESCE(reject_reason, 'NULL'), audit_time IS NOT NULL) FROM " +
              table + " WHERE " + key + " = " + std::to_string(id));
    return t.empty() ? "" : t[0];
  }
};

TEST_F(Moderation, ToolEntryShape) {
  Seed();
  auto res = AdminGet("/admin/pending?type=tool");
  ASSERT_EQ(res.status, 200) << res.body;
  auto v = Json(res);
  // Only the two pending tools count. The entries are ordered newest first, nano then vim, and the
  // tagless tool carries "tags":null rather than an empty array.
  EXPECT_EQ(v.at("cursor"), 0);
  EXPECT_EQ(v.at("total"), 2);
  EXPECT_EQ(v.at("results"), v.at("data"));
  EXPECT_EQ(
      boost::json::serialize(v.at("data")),
      R"([{"author":"alice","catagory":"Editor","category":"Editor",)"
      R"("created":"2026-03-02T11:30:05Z","created_at":"2026-03-02T11:30:05Z","desc":"nano in short",)"
      R"("description":"nano in short","id":2,"link":"https://x.io/nano","name":"nano","owner":"alice",)"
      R"("reourceId":2,"resourceId":2,"resourcename":"nano","status":"pending","submitDate":"2026-03-02 11:30:05",)"
      R"("submitor":"alice","tags":null,"title":"nano","uploader":"alice","url":"https://x.io/nano"},)"
      R"({"author":"alice","catagory":"Editor","category":"Editor","created":"2026-03-01T10:00:00Z",)"
      R"("created_at":"2026-03-01T10:00:00Z","desc":"vim in short","description":"vim in short","id":1,)"
      R"("link":"https://x.io/vim","name":"vim","owner":"alice","reourceId":1,"resourceId":1,)"
      R"("resourcename":"vim","status":"pending","submitDate":"2026-03-01 10:00:00","submitor":"alice",)"
      R"("tags":["modal","terminal"],"title":"vim","uploader":"alice","url":"https://x.io/vim"}])");
}

TEST_F(Moderation, CourseAndProjectEntryShapes) {
  Seed();
  auto courses = Json(AdminGet("/admin/pending?type=courses"));
  // One entry per contributor; the course without contributors is not queued.
  ASSERT_EQ(courses.at("total"), 2);
  // The first entry is alice's: each contributor gets an entry of its own. A course entry takes
  // its first category ("CS" of CS and Theory), its type is "doc", and its link and description
  // are empty.
  EXPECT_EQ(boost::json::serialize(courses.at("data").as_array()[0]),
            R"({"author":"alice","catagory":"CS","category":"CS","courseId":1,"courseName":"Compilers",)"
            R"("created":"2026-02-01T08:00:00Z","created_at":"2026-02-01T08:00:00Z","description":"",)"
            R"("id":1,"link":"","name":"Compilers","owner":"alice","reourceId":1,"resourceId":1,)"
            R"("resourcename":"Compilers","submitDate":"2026-02-01 08:00:00","submitor":"alice",)"
            R"("title":"Compilers","type":"doc","uploader":"alice"})");
  EXPECT_EQ(courses.at("data").as_array()[1].at("uploader"), "bob");

  // Contributors whose accounts are gone: course 1 keeps its two entries,
  // course 2, with no other, gets one without a name ("").
  Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (1, 77), (2, 78)");
  courses = Json(AdminGet("/admin/pending?type=courses"));
  ASSERT_EQ(courses.at("total"), 3);
  // Course 2 comes first because it was created a day after course 1, and the queue lists the
  // newest first.
  EXPECT_EQ(courses.at("data").as_array()[0].at("courseId"), 2);
  EXPECT_EQ(courses.at("data").as_array()[0].at("uploader"), "");
  EXPECT_EQ(courses.at("data").as_array()[1].at("uploader"), "alice");
  EXPECT_EQ(courses.at("data").as_array()[2].at("uploader"), "bob");

  auto projects = Json(AdminGet("/admin/pending?type=%E9%A1%B9%E7%9B%AE"));  // 项目
  ASSERT_EQ(projects.at("total"), 1);
  // Project entries add _id, auditTime, rejectReason and demoUrl, and carry the technologies under
  // both "technologies" and "tags".
  EXPECT_EQ(
      boost::json::serialize(projects.at("data").as_array()[0]),
      R"({"_id":1,"auditTime":null,"author":"bob","catagory":"Web","category":"Web",)"
      R"("created":"2026-01-05T09:00:00Z","created_at":"2026-01-05T09:00:00Z","demoUrl":"",)"
      R"("description":"A back end","githubUrl":"https://github.com/x/l","id":1,"name":"Lorvane",)"
      R"("owner":"bob","rejectReason":"","reourceId":1,"resourceId":1,"resourcename":"Lorvane",)"
      R"("status":"pending","submitDate":"2026-01-05 09:00:00","submitor":"bob",)"
      R"("tags":["C++","MariaDB"],"technologies":["C++","MariaDB"],"title":"Lorvane","uploader":"bob"})");
}

TEST_F(Moderation, KindWords) {
  Seed();
  // Every spelling of a kind lists the same page.
  for (const char* word : {"tool", "tools", "%E5%B7%A5%E5%85%B7"}) {
    EXPECT_EQ(Json(AdminGet(std::string("/admin/pending?type=") + word)).at("total"), 2) << word;
  }
  for (const char* word : {"comment", "comments", "%E8%AF%84%E8%AE%BA"}) {
    // Comment kinds answer with empty arrays and a total of 0, whereas an empty queue of a listed
    // kind gives null (see EmptyQueueIsNull).
    EXPECT_EQ(AdminGet(std::string("/admin/pending?type=") + word).body,
              R"({"cursor":0,"data":[],"results":[],"total":0})")
        << word;
  }
  // No word, or an unknown one (letter case counts): tools, courses, projects.
  for (const char* target : {"/admin/pending", "/admin/pending?type=Tool", "/admin/pending?type=all"}) {
    auto v = Json(AdminGet(target));
    // The total of 5 is 2 pending tools, plus 2 entries for course 1, plus 1 pending project.
    // Kinds are told apart below by their courseId and _id keys.
    EXPECT_EQ(v.at("total"), 5) << target;
    std::vector<std::string> kinds;
    for (const auto& e : v.at("data").as_array()) {
      kinds.push_back(e.as_object().contains("courseId") ? "course"
                      : e.as_object().contains("_id")    ? "project"
                                                         : "tool");
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"tool", "tool", "course", "course", "project"})) << target;
    EXPECT_EQ(v.at("data"), v.at("results"));
  }
}

TEST_F(Moderation, EmptyQueueIsNull) {
  // With nothing seeded, data and results are null, not empty arrays.
  EXPECT_EQ(AdminGet("/admin/pending").body, R"({"cursor":0,"data":null,"results":null,"total":0})");
  EXPECT_EQ(AdminGet("/admin/pending?type=project").body,
            R"({"cursor":0,"data":null,"results":null,"total":0})");
}

TEST_F(Moderation, PagingArithmetic) {
  // Twelve pending tools, tool i created at minute i, so the newest is 12.
  for (int i = 1; i <= 12; ++i) {
    char created[32];
    std::snprintf(created, sizeof created, "2026-03-01 10:%02d:00", i);
    Tool(i, fmt::format("t{}", i), "pending", created);
  }
  // Returns the echoed cursor and the listed ids. The data field is checked for an array because
  // an empty or failed page gives null.
  auto ids = [&](const std::string& query) {
    auto v = Json(AdminGet("/admin/pending?type=tool&" + query));
    std::vector<std::int64_t> out;
    if (v.at("data").is_array())
      for (const auto& e : v.at("data").as_array()) out.push_back(e.at("id").as_int64());
    return std::make_pair(v.at("cursor").as_int64(), out);
  };
  using Page = std::pair<std::int64_t, std::vector<std::int64_t>>;
  // The offset is (3−1)×5 = 10. Of the twelve ids listed newest first (12 down to 1), skipping ten
  // leaves 2 and 1.
  EXPECT_EQ(ids("page=3&page_size=5"), (Page{10, {2, 1}}));
  EXPECT_EQ(ids("page=2&page_size=5"), (Page{5, {7, 6, 5, 4, 3}}));
  // A nonzero cursor overrides the page, so the offset is 7 and the page holds five ids from 5
  // down.
  EXPECT_EQ(ids("page=3&page_size=5&cursor=7"), (Page{7, {5, 4, 3, 2, 1}}));
  // An unreadable page_size falls back to a page of ten at offset 0.
  EXPECT_EQ(ids("page_size=abc"), (Page{0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}}));
  // The cursor comes out as (2−1)×0 = 0, yet ten rows come back, so a size of 0 does not give an
  // empty page.
  EXPECT_EQ(ids("page_size=0&page=2"), (Page{0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}}));

  // Page 0 gives a negative offset, which is refused: one kind
  // reports it, the all-kinds listing leaves the failing kinds out.
  for (const char* page : {"page=0", "page=x&page_size=4", "page_size=-3"}) {
    // page=0 gives (0−1)×10 = −10. An unreadable page also fails, unlike an unreadable page_size.
    // page_size=−3 fails on its negative limit instead.
    auto one = AdminGet(std::string("/admin/pending?type=tool&") + page);
    EXPECT_EQ(one.status, 500) << page;
    EXPECT_EQ(Json(one).at("message").as_string().find("failed to query pending tools: "), 0u) << one.body;
  }
  // Every kind fails at offset −10 and is left out, so the listing still answers 200. It echoes
  // the cursor with a total of 0.
  EXPECT_EQ(AdminGet("/admin/pending?page=0").body, R"({"cursor":-10,"data":null,"results":null,"total":0})");
}

TEST_F(Moderation, ReviewVerdictsAndReasons) {
  Seed();
  auto ok = [&](const test::HttpResponse& res) {
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, R"({"message":"Review completed successfully"})");
  };
  ok(AdminGet("/admin/review/1?action=approve&resourceType=tool"));
  EXPECT_EQ(StatusOf("tools", "resource_id", 1), "approved|NULL|1");
  // Approved tools leave the queue and enter the catalogue.
  EXPECT_EQ(Json(AdminGet("/admin/pending?type=tool")).at("total"), 1);

  // The header list is built by a lambda that runs at once, adding a JSON content type to the
  // administrator's headers.
  ok(Send("POST", "/admin/review/1",
          R"({"action":"reject","resourceType":"project","reject_reason":"no licence"})", [&] {
            auto h = Admin();
            h.emplace_back("Content-Type", "application/json");
            return h;
          }()));
  EXPECT_EQ(StatusOf("projects", "project_id", 1), "rejected|no licence|1");
  // An empty reason keeps the stored one; a new one replaces it.
  ok(AdminGet("/admin/review/1?action=approve&resourceType=projects&reject_reason="));
  EXPECT_EQ(StatusOf("projects", "project_id", 1), "approved|no licence|1");
  ok(AdminGet("/admin/review/1?action=on-hold&resourceType=project&reject_reason=later"));
  EXPECT_EQ(StatusOf("projects", "project_id", 1), "on-hold|later|1");
  // Form bodies bind too; no kind word means a tool id.
  auto form = Admin();
  form.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // The form body names no resourceType, so the id 2 is taken as a tool.
  ok(Send("POST", "/admin/review/2", "action=reject&reject_reason=dup", form));
  EXPECT_EQ(StatusOf("tools", "resource_id", 2), "rejected|dup|1");
  // An item that does not exist is still a success.
  ok(AdminGet("/admin/review/999?action=approve&resourceType=tool"));

  auto missing = AdminGet("/admin/review/1?resourceType=tool");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"message":"action is required","data":null})");
  auto json = Admin();
  json.emplace_back("Content-Type", "application/json");
  // A body that is not valid JSON is refused before any review runs.
  auto bad = Send("POST", "/admin/review/1", "{not json", json);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Json(bad).at("message"), "Invalid request data");
}

TEST_F(Moderation, ReviewFailuresAreWrapped) {
  Seed();
  // The tools table is made unreadable, so both review paths below fail. Without a kind word, the
  // failure is reported under the generic prefix.
  HideTable("tools");
  auto res = AdminGet("/admin/review/1?action=approve");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(Json(res).at("message").as_string().find("item not found or cannot be reviewed: "), 0u)
      << res.body;
  res = AdminGet("/admin/review/1?action=approve&resourceType=tool");
  EXPECT_EQ(Json(res).at("message").as_string().find("failed to review tool: "), 0u) << res.body;
  // The all-kinds queue leaves the failing kind out.
  EXPECT_EQ(Json(AdminGet("/admin/pending")).at("total"), 3);
}

TEST_F(Moderation, CourseReviewLogsEachChange) {
  Seed();
  // The COALESCE would show a missing reason as NULL, but the expected rows end in an empty field,
  // so the logged reason is empty when none is given.
  auto logs = [&] {
    return Texts(
        "SELECT CONCAT_WS('|', resource_type, resource_id, old_status, new_status, operator_id, "
        "COALESCE(reject_reason, 'NULL')) FROM resource_status_logs ORDER BY id");
  };
  EXPECT_EQ(AdminGet("/admin/review/1?action=approve&resourceType=course").status, 200);
  // The kind word here is percent-encoded. It selects the course review just as "course" does.
  EXPECT_EQ(
      AdminGet("/admin/review/1?action=reject&resourceType=%E8%AF%BE%E7%A8%8B&reject_reason=thin").status,
      200);
  EXPECT_EQ(StatusOf("courses", "course_id", 1), "rejected|thin|1");
  // A course that does not exist is logged all the same.
  EXPECT_EQ(AdminGet("/admin/review/77?action=approve&resourceType=courses").status, 200);
  EXPECT_EQ(logs(),
            (std::vector<std::string>{"course|1|pending|approved|0|", "course|1|approved|rejected|0|thin",
                                      "course|77|pending|approved|0|"}));

  // Without the moderation columns nothing is updated, but the log is written.
  Exec("ALTER TABLE courses DROP COLUMN status");
  EXPECT_EQ(AdminGet("/admin/review/1?action=approve&resourceType=course&reject_reason=x").status, 200);
  EXPECT_EQ(logs().back(), "course|1|rejected|approved|0|x");
  // Puts the column back so the courses table has its status column again.
  Exec("ALTER TABLE courses ADD COLUMN status VARCHAR(255) NULL DEFAULT NULL AFTER updated_at");
}

TEST_F(Moderation, OnlyAdministrators) {
  Seed();
  for (const char* target : {"/admin/pending", "/admin/review/1?action=approve&resourceType=tool"}) {
    auto res = Get(target, Auth(1, "alice"));
    // A signed-in ordinary account gets 403, while a request with no credentials gets 401, as
    // checked just below.
    EXPECT_EQ(res.status, 403) << target;
    EXPECT_EQ(res.body, R"({"message":"Admin access required","data":null})");
    EXPECT_EQ(Get(target).status, 401) << target;
  }
  auto post = Send("POST", "/admin/review/1", R"({"action":"approve","resourceType":"tool"})",
                   {{"Content-Type", "application/json"}, Auth(1, "alice")[0]});
  EXPECT_EQ(post.status, 403);
  // The refused POST leaves tool 1 pending, with no reason and no audit time.
  EXPECT_EQ(StatusOf("tools", "resource_id", 1), "pending|NULL|0");
}

TEST(PendingOffset, Arithmetic) {
  using handler::PendingOffset;
  // The arguments are page, page size and cursor, matching the paging test: (3−1)×5 = 10.
  EXPECT_EQ(PendingOffset(3, 5, 0), 10);
  // A nonzero cursor is returned unchanged, even a negative one (−2 below).
  EXPECT_EQ(PendingOffset(3, 5, 7), 7);
  EXPECT_EQ(PendingOffset(0, 10, 0), -10);
  EXPECT_EQ(PendingOffset(1, 0, 0), 0);
  EXPECT_EQ(PendingOffset(3, 5, -2), -2);
  // The results saturate rather than overflow: a maximal page and size give INT64_MAX, and a
  // minimal page gives INT64_MIN.
  EXPECT_EQ(PendingOffset(INT64_MAX, INT64_MAX, 0), INT64_MAX);
  EXPECT_EQ(PendingOffset(INT64_MIN, 2, 0), INT64_MIN);
}

}  // namespace
