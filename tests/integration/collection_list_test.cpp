// The personal collection list over HTTP: item shapes per kind, bookmarks of
// items that are gone, newest first, the "[DEBUG]" lines, and the removal of
// a bookmark with its counter.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "support/submission_test.hpp"
#include "utils/log.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// Only tests that call Seed see any bookmark, so NoBookmarks runs on a user with none. Seed never
// inserts user 1, yet every bookmark below and every request is for user 1.
class CollectionList : public lorvane::testing::SubmissionTest {
 protected:
  // alice (1) bookmarked tool 7 (three tags, two images out of order), tool
  // 8 (since deleted), course 3 (two teachers) and projects 4 (no cover) and
  // 5 (a cover); bob (2) bookmarked tool 7 too.
  void Seed() {
    // bob goes in first, so tool 7's submitter_id and his own bookmark name a user that already
    // exists.
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(2, 'bob', 'bob', 'b@x.io', 'h', 'user', NOW(), NOW())");
    Exec(
        "INSERT INTO tools (resource_id, resource_name, category, description, submitter_id, status, views, "
        "collections, loves) VALUES (7, 'vim', 'Editor', 'modal', 2, 'pending', 10, 2, 3)");
    // Three tags are stored, yet the expected tool item below carries only ["modal"].
    Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (7, 'modal'), (7, 'terminal'), (7, 'classic')");
    // Stored with sort_order 1 before 0. The expected image list, ["/i/a.png"], is the row with
    // sort_order 0, not the first row inserted.
    Exec(
        "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (7, '/i/b.png', 1), (7, '/i/a.png', "
        "0)");
    Exec(
        "INSERT INTO courses (course_id, name, semester, description, cover, views, loves, collections) "
        "VALUES "
        "(3, 'Compilers', '2026 spring', 'front to back', '/c.png', 5, 6, 1)");
    // Two teachers are stored; the expected course item lists one, ["Wirth"].
    Exec("INSERT INTO course_teachers (course_id, teacher_name) VALUES (3, 'Wirth'), (3, 'Aho')");
    // Project 4 has an empty cover, and project 5 has a NULL category and description. Both come
    // back as "" in the reply, and only project 5's cover fills its image list.
    Exec(
        "INSERT INTO projects (project_id, name, category, description, cover, status, views, loves, "
        "collections) VALUES (4, 'Lorvane', 'Web', 'back end', '', 'approved', 1, 2, 1), "
        "(5, 'Tracer', NULL, NULL, '/p.png', 'approved', 0, 0, 1)");
    // Two technologies are stored, but the expected item lists only ["C++"]. Project 5 has none
    // and gets [].
    Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (4, 'C++'), (4, 'MariaDB')");
    // The bookmarks are a day apart, which fixes the newest-first order: tool 8 before tool 7, and
    // project 5 before project 4. Tool 8 has no tools row. bob's row is the newest of all but must
    // not reach user 1's list.
    Exec(
        "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES "
        "(1, 'tool', 7, '2026-03-01 10:00:00'), (1, 'tool', 8, '2026-03-02 10:00:00'), "
        "(1, 'course', 3, '2026-03-03 10:00:00'), (1, 'project', 4, '2026-03-04 10:00:00'), "
        "(1, 'project', 5, '2026-03-05 10:00:00'), (2, 'tool', 7, '2026-03-06 10:00:00')");
  }
  // Reads one row's collections counter through Count. The table and key are spliced into the SQL,
  // so only fixed names from these tests go in.
  std::int64_t Bookmarks(const std::string& table, const std::string& key, int id) {
    return Count("SELECT collections FROM " + table + " WHERE " + key + " = " + std::to_string(id));
  }
};

// With no bookmarks, each of the three lists is null, not an empty array.
TEST_F(CollectionList, NoBookmarks) {
  EXPECT_EQ(Get("/users/collection", Auth()).body,
            R"({"message":"success","resources":null,"teaches":null,"tools":null})");
}

TEST_F(CollectionList, ShapesPerKind) {
  Seed();
  // tools, teaches and resources hold the tool, course and project bookmarks. Each list is
  // compared as serialized text, so key order and every alias pair count (catagory and category,
  // description and introduce, name and resourceName).
  auto v = Json(Get("/users/collection", Auth()));
  // Newest first; the deleted tool keeps its place with empty texts and zero counters.
  EXPECT_EQ(boost::json::serialize(v.at("tools")),
            R"([{"catagory":"","category":"","collections":0,"created_at":"2026-03-02 10:00:00",)"
            R"("description":"","image":[],"introduce":"","loves":0,"name":"","resourceId":8,)"
            R"("resourceName":"","resourceType":"tool","tags":[],"views":0},)"
            R"({"catagory":"Editor","category":"Editor","collections":2,"created_at":"2026-03-01 10:00:00",)"
            R"("description":"modal","image":["/i/a.png"],"introduce":"modal","loves":3,"name":"vim",)"
            R"("resourceId":7,"resourceName":"vim","resourceType":"tool","tags":["modal"],"views":10}])");
  EXPECT_EQ(
      boost::json::serialize(v.at("teaches")),
      R"([{"collections":1,"courseName":"Compilers","cover":"/c.png","created_at":"2026-03-03 10:00:00",)"
      R"("description":"front to back","introduce":"front to back","loves":6,"name":"Compilers",)"
      R"("resourceId":3,"resourceName":"Compilers","resourceType":"course","semester":"2026 spring",)"
      R"("teacher":["Wirth"],"views":5}])");
  // Project 5's cover is repeated as coverImage and as its one-element image list; project 4's
  // empty cover gives an empty image list.
  EXPECT_EQ(
      boost::json::serialize(v.at("resources")),
      R"([{"catagory":"","category":"","collections":1,"cover":"/p.png","coverImage":"/p.png",)"
      R"("created_at":"2026-03-05 10:00:00","description":"","image":["/p.png"],"introduce":"",)"
      R"("loves":0,"name":"Tracer","projectName":"Tracer","resourceId":5,"resourceName":"Tracer",)"
      R"("resourceType":"project","techStack":[],"technologies":[],"views":0},)"
      R"({"catagory":"Web","category":"Web","collections":1,"cover":"","coverImage":"",)"
      R"("created_at":"2026-03-04 10:00:00","description":"back end","image":[],"introduce":"back end",)"
      R"("loves":2,"name":"Lorvane","projectName":"Lorvane","resourceId":4,"resourceName":"Lorvane",)"
      R"("resourceType":"project","techStack":["C++"],"technologies":["C++"],"views":1}])");
}

TEST_F(CollectionList, DebugLinesOnStandardOutput) {
  Seed();
  log::Flush();  // lines of earlier tests are not this one's
  ::testing::internal::CaptureStdout();
  auto res = Get("/users/collection", Auth());
  // Flushed again before the capture ends, so the request's buffered lines reach the captured
  // output.
  log::Flush();
  auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(res.status, 200);
  // Substrings, not whole lines: the processing line goes on after the timestamp's trailing space,
  // and the item lines go on with the item's JSON.
  for (const char* line : {"[DEBUG] Processing tool with ID=7, createdAt=2026-03-01 10:00:00 ",
                           "[DEBUG] Tool ID=7, tags=[\"modal\"]\n", "[DEBUG] Tool item: {",
                           "[DEBUG] Course ID=3, teachers=[\"Wirth\"]\n",
                           "[DEBUG] Project ID=5, techStack=[]\n", "[DEBUG] Project item: {"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

TEST_F(CollectionList, RemovalLowersTheCounterOnce) {
  Seed();
  auto del = [&](const std::string& path) { return Send("DELETE", "/users/collection/" + path, "", Auth()); };
  // "007" is item 7.
  auto first = del("tool/007/");
  ASSERT_EQ(first.status, 200) << first.body;
  // Tool 7's counter drops from 2 to 1, and the reply lists what is left: tool 8 only.
  EXPECT_EQ(Bookmarks("tools", "resource_id", 7), 1);
  EXPECT_EQ(Json(first).at("tools").as_array().size(), 1u);  // the list after the removal
  // The bookmark is already gone, so this gets the same 200 and the same list, and the counter is
  // not lowered a second time.
  auto second = del("tool/7/");
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(Bookmarks("tools", "resource_id", 7), 1);
  // bob's bookmark of the same tool stays.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM collections WHERE resource_id = 7"), 1);

  // The counter never goes below zero.
  Exec("UPDATE courses SET collections = 0 WHERE course_id = 3");
  EXPECT_EQ(del("course/3/").status, 200);
  EXPECT_EQ(Bookmarks("courses", "course_id", 3), 0);
  // A leading plus is accepted: "+4" is project 4, whose counter goes from 1 to 0.
  EXPECT_EQ(del("project/+4/").status, 200);
  EXPECT_EQ(Bookmarks("projects", "project_id", 4), 0);
  // The bookmark of a deleted item goes; there is no counter to lower.
  EXPECT_EQ(del("tool/8/").status, 200);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM collections WHERE user_id = 1"), 1);

  // Another kind word matches no bookmark and changes nothing.
  auto other = del("projects/5/");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(Json(other).at("resources").as_array().size(), 1u);
  EXPECT_EQ(Bookmarks("projects", "project_id", 5), 1);

  // Each of these gets a 400: letters, a trailing letter, a number past the signed 64-bit range,
  // two signs and an encoded space.
  for (const char* bad : {"tool/abc/", "tool/7x/", "tool/99999999999999999999/", "tool/+-7/", "tool/%20/"}) {
    auto res = del(bad);
    EXPECT_EQ(res.status, 400) << bad;
    EXPECT_EQ(res.body, R"({"message":"Invalid resource ID","data":null})") << bad;
  }
  // Without the final slash the router redirects.
  EXPECT_EQ(Send("DELETE", "/users/collection/tool/7", "", Auth()).status, 307);
}

TEST_F(CollectionList, FailedRemovalChangesNothing) {
  Seed();
  // The counter cannot be lowered: the bookmark stays too.
  HideTable("projects");
  auto res = Send("DELETE", "/users/collection/project/5/", "", Auth());
  EXPECT_EQ(res.status, 500);
  // Comparing find with 0 checks only the prefix; the rest of the message is the database's error
  // text.
  EXPECT_EQ(Json(res).at("message").as_string().find("failed to lower the collection count: "), 0u)
      << res.body;
  // The bookmark row is still there after the 500, so the row was not removed while the counter
  // update failed.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = 5"), 1);
}

}  // namespace
