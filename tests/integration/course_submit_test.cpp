// Course submission, course resources and the textbook reference over HTTP.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "support/pattern.hpp"
#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;
using lorvane::testing::JsonArray;
using lorvane::testing::LargeLists;
using lorvane::testing::MatchesWhole;

namespace {

// Drives the course submission, per-course resource upload and textbook download routes with HTTP
// requests built by the SubmissionTest fixture, then checks both the JSON reply and the rows left
// in the database. Auth() supplies the bearer token, PostJson and Send issue requests, and Texts
// and Count read query results, so each test first calls the endpoint and only then inspects
// tables. Refused requests are checked against fixed 400 and 401 replies and against tables that
// stay empty. The row ids asserted in replies rely on the tables starting empty for every test.
class CourseSubmit : public lorvane::testing::SubmissionTest {};

// Local date and time with a space separator and no zone or fraction; MatchesWhole requires the
// whole string to match, so any trailing suffix fails.
const char kLocalTime[] = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

TEST_F(CourseSubmit, StoresTheCourseWithTeachersCategoriesAndContributor) {
  auto res = PostJson("/course/submit", R"({"name":"Compilers","semester":"2026 spring","credit":3,
      "teacher":["Aho","Ullman"],"category":["CS"],"cover":"data:image/png;base64,AA==","resources":["r1"]})",
                      Auth());
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = Json(res);
  EXPECT_EQ(body.at("message"), "Course submitted successfully");
  const auto& data = body.at("data").as_object();
  // The reply data has exactly eight keys, so adding or dropping a reply field breaks this count.
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(data.at("auditStatus"), "pending");
  EXPECT_TRUE(data.at("auditTime").is_null());
  EXPECT_TRUE(data.at("rejectReason").is_null());
  // Fresh tables make this the first course, hence id 1.
  EXPECT_EQ(data.at("resourceId"), 1);
  EXPECT_EQ(data.at("resourceType"), "course");
  EXPECT_EQ(data.at("name"), "Compilers");
  // Auth() with no arguments signs in user 1 as alice, which the contributor check below also
  // relies on.
  EXPECT_EQ(data.at("submitor"), "alice");
  EXPECT_TRUE(MatchesWhole(std::string(data.at("submitTime").as_string()), kLocalTime));

  // The cover is stored as sent; the resources leave no trace; the status
  // keeps the column's default.
  EXPECT_EQ(
      Texts("SELECT CONCAT_WS('|', resource_type, name, semester, credit, cover, COALESCE(status, 'NULL')) "
            "FROM courses"),
      std::vector<std::string>{"course|Compilers|2026 spring|3|data:image/png;base64,AA==|NULL"});
  // Ordering by row id shows the teachers are inserted in list order, Aho before Ullman.
  EXPECT_EQ(Texts("SELECT teacher_name FROM course_teachers WHERE course_id = 1 ORDER BY id"),
            (std::vector<std::string>{"Aho", "Ullman"}));
  EXPECT_EQ(Texts("SELECT category FROM course_categories WHERE course_id = 1"),
            std::vector<std::string>{"CS"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_contributors WHERE course_id = 1 AND user_id = 1"), 1);
  // The resources array in the body writes no row to either resource table.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_resources_web") +
                Count("SELECT COUNT(*) FROM course_resources_upload"),
            0);
}

TEST_F(CourseSubmit, ANameAloneIsEnough) {
  // The token names user 9 "ghost", yet submitor comes back empty, so the reply's name is not
  // taken from the token's name claim; the contributor row below still records id 9.
  auto headers = Auth(9, "ghost");
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // Form-encoded bodies are accepted as well as JSON.
  auto res = Send("POST", "/course/submit", "name=Solo", headers);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Json(res).at("data").at("submitor"), "");
  // CONCAT_WS skips NULL arguments, so the empty segments in Solo||0| show that a missing semester
  // and cover are stored as empty strings and a missing credit as 0.
  EXPECT_EQ(Texts("SELECT CONCAT_WS('|', name, semester, credit, cover) FROM courses"),
            std::vector<std::string>{"Solo||0|"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_teachers") + Count("SELECT COUNT(*) FROM course_categories"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_contributors WHERE course_id = 1 AND user_id = 9"), 1);
}

// Teacher and category lists larger than one insert statement: every row the
// server takes is stored, in list order, and only the refused ones are missing.
TEST_F(CourseSubmit, LargeListsKeepEveryRowTheServerTakes) {
  ASSERT_TRUE(StrictMode()) << "a too-long name is refused only in strict mode";
  for (const auto& list : LargeLists()) {
    SCOPED_TRACE(list.what);
    // With the unique key, duplicate names within one list are refused by the database, and Stored
    // leaves those out of the expected rows.
    if (list.unique_key) {
      AddUniqueKey("course_teachers", "course_id, teacher_name");
      AddUniqueKey("course_categories", "course_id, category");
    }
    auto res = PostJson("/course/submit",
                        R"({"name":"a","teacher":)" + JsonArray(list.Values("teacher")) + R"(,"category":)" +
                            JsonArray(list.Values("category")) + "}",
                        Auth());
    ASSERT_EQ(res.status, 200) << res.body;
    // The course id is taken from the reply rather than assumed, and every query below is scoped
    // to it.
    auto id = std::to_string(Json(res).at("data").at("resourceId").as_int64());
    EXPECT_EQ(Texts("SELECT teacher_name FROM course_teachers WHERE course_id = " + id + " ORDER BY id"),
              list.Stored("teacher"));
    EXPECT_EQ(Texts("SELECT category FROM course_categories WHERE course_id = " + id + " ORDER BY id"),
              list.Stored("category"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM course_contributors WHERE course_id = " + id), 1);
    // TearDown runs after each list here, not only when the test ends, so the next list starts
    // from what it leaves.
    TearDown();
  }
}

TEST_F(CourseSubmit, RefusedBodiesWriteNothing) {
  // Each body fails a different check: no name, an empty name, credit as a string, teacher as a
  // string instead of an array, and JSON cut off after the opening brace.
  for (const char* body : {R"({"semester":"x"})", R"({"name":""})", R"({"name":"a","credit":"3"})",
                           R"({"name":"a","teacher":"one"})", "{"}) {
    auto res = PostJson("/course/submit", body, Auth());
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, R"({"message":"Invalid request data","data":null})");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM courses"), 0);
  // Without a token the route answers 401 even for a valid body.
  EXPECT_EQ(PostJson("/course/submit", R"({"name":"a"})").status, 401);
}

TEST_F(CourseSubmit, ResourcesOfACourse) {
  // With only a description no resource row is written, so resourceId is 0 and both resource
  // objects are null, yet the caller is still recorded as a contributor of course 5.
  auto onlyText = PostJson("/course/5/resources", R"({"description":"notes"})", Auth());
  ASSERT_EQ(onlyText.status, 200) << onlyText.body;
  auto data = Json(onlyText).at("data").as_object();
  EXPECT_EQ(Json(onlyText).at("message"), "Resource uploaded successfully");
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(data.at("resourceId"), 0);
  EXPECT_TRUE(data.at("resource1").is_null());
  EXPECT_TRUE(data.at("resource2").is_null());
  // The reply's resource type is teach, and it stays teach below even when the query asks for
  // exam.
  EXPECT_EQ(data.at("resourceType"), "teach");
  EXPECT_EQ(data.at("auditStatus"), "pending");
  EXPECT_TRUE(MatchesWhole(std::string(data.at("submitTime").as_string()), kLocalTime));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_contributors WHERE course_id = 5 AND user_id = 1"), 1);

  // This link row of another course takes resource_id 1 in the link table, so the new link gets 2
  // while the first file row gets 1: the two tables number their rows separately.
  Exec("INSERT INTO course_resources_web (course_id, resource_intro, resource_url) VALUES (9, 'x', 'y')");
  auto both = PostJson(
      "/course/5/resources?resourceType=exam",
      R"({"description":"book","resource":"https://x.io/b","file":"/files/b.pdf","tags":["t"]})", Auth());
  ASSERT_EQ(both.status, 200) << both.body;
  data = Json(both).at("data").as_object();
  EXPECT_EQ(data.at("resourceType"), "teach");
  // Here resourceId equals the link row's id, 2; in the file-only call below it equals the second
  // file row's id, also 2.
  EXPECT_EQ(data.at("resourceId"), 2);
  EXPECT_EQ(boost::json::serialize(data.at("resource1")),
            R"({"resource_id":2,"resource_intro":"book","resource_url":"https://x.io/b"})");
  EXPECT_EQ(boost::json::serialize(data.at("resource2")),
            R"({"resource_id":1,"resource_intro":"book","resource_upload":"/files/b.pdf"})");
  EXPECT_EQ(Texts("SELECT CONCAT_WS('|', course_id, resource_intro, resource_url) FROM course_resources_web "
                  "WHERE resource_id = 2"),
            std::vector<std::string>{"5|book|https://x.io/b"});
  EXPECT_EQ(Texts("SELECT CONCAT_WS('|', course_id, resource_intro, resource_upload) FROM "
                  "course_resources_upload"),
            std::vector<std::string>{"5|book|/files/b.pdf"});
  // A second upload by the same user to course 5 adds no second contributor row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_contributors"), 1);

  auto fileOnly =
      PostJson("/course/5/resources", R"({"description":"slides","file":"/files/s.pdf"})", Auth());
  EXPECT_EQ(Json(fileOnly).at("data").at("resourceId"), 2);
  EXPECT_TRUE(Json(fileOnly).at("data").at("resource1").is_null());
}

TEST_F(CourseSubmit, RefusedResourceBodies) {
  // Builds one multipart part under boundary B; a non-empty extra adds a filename attribute, which
  // turns the field into a file part.
  auto part = [](const std::string& name, const std::string& extra) {
    return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"" + extra + "\r\n\r\nvalue\r\n";
  };
  auto multipart = [&](const std::string& parts) {
    auto headers = Auth();
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=B");
    return Send("POST", "/course/5/resources", parts + "--B--\r\n", headers);
  };
  // A description-only form succeeds and, like the JSON case, writes no resource row, as the
  // counts below confirm.
  EXPECT_EQ(multipart(part("description", "")).status, 200);
  // Sending file or tags as an uploaded file is refused.
  EXPECT_EQ(multipart(part("description", "") + part("file", "; filename=\"book.pdf\"")).status, 400);
  EXPECT_EQ(multipart(part("description", "") + part("tags", "; filename=\"t.txt\"")).status, 400);
  // A link without a description, or an empty description, is refused.
  EXPECT_EQ(PostJson("/course/5/resources", R"({"resource":"https://x.io"})", Auth()).status, 400);
  EXPECT_EQ(PostJson("/course/5/resources", R"({"description":""})", Auth()).status, 400);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_resources_web"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM course_resources_upload"), 0);
  EXPECT_EQ(PostJson("/course/5/resources", R"({"description":"x"})").status, 401);
}

TEST_F(CourseSubmit, TextbookReference) {
  // Row 2 has a NULL path, and row 3 belongs to course 2.
  Exec(
      "INSERT INTO course_resources_upload (resource_id, course_id, resource_intro, resource_upload) VALUES "
      "(1, 1, 'book', '/files/book.pdf'), (2, 1, 'empty', NULL), (3, 2, 'other', '/files/other.pdf')");
  // A NULL path reads as empty content; a textbook of another course, or an unknown id, answers
  // 500 rather than 404.
  const std::tuple<std::string, int, std::string> cases[] = {
      {"/course/1/textbooks/1/download", 200, R"({"content":"/files/book.pdf","message":"success"})"},
      {"/course/1/textbooks/2/download", 200, R"({"content":"","message":"success"})"},
      {"/course/1/textbooks/3/download", 500, R"({"message":"textbook not found","data":null})"},
      {"/course/1/textbooks/99/download", 500, R"({"message":"textbook not found","data":null})"},
  };
  for (const auto& [target, status, body] : cases) {
    auto res = Get(target, Auth());
    EXPECT_EQ(res.status, status) << target;
    // Success replies carry content and message, not the data key that error replies use.
    EXPECT_EQ(res.body, body) << target;
  }
  // The download also requires a token.
  EXPECT_EQ(Get("/course/1/textbooks/1/download").status, 401);
}

}  // namespace
