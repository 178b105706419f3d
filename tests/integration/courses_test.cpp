// The public course catalogue over HTTP: list filters, sorts and offset
// paging, search, detail with the caller's flags, resource lists, and the
// page-wide list reads.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>

#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

using Names = std::vector<std::string>;

// Seeds courses with their teachers, categories, links, files, likes, bookmarks and comments
// directly into the database, then reads them back through the public GET routes for list, search,
// detail and resource lists. Exec fails the current helper on any database error, Course writes
// one course row with a cover path built from its id, Resources adds link and file rows, and Seed
// builds the four-course set most tests share. NamesOf turns a list or search reply into course
// names in reply order, which is how most cases compare filters, sorts and paging. Every test
// inserts rows first and only then sends requests.
class Courses : public lorvane::testing::AppTest {
 protected:
  // ASSERT_TRUE inside this void helper returns only from the helper, so the calling test keeps
  // running after a failed insert.
  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = Db().Exec(Context::Background(), sql, params);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  void Course(int id, const std::optional<std::string>& name, const std::optional<std::string>& semester,
              int credit, const std::string& created, int views, int loves, int collections) {
    // updated_at repeats created_at, status keeps the column default, and the cover is
    // /c/<id>.png, so course 3 gets /c/3.png.
    Exec(
        "INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, views, loves, "
        "collections, created_at, updated_at) VALUES (?, 'course', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, name, semester, credit, "/c/" + std::to_string(id) + ".png", views, loves, collections, created,
         created});
  }
  void Resources(int course, int web, int upload) {
    // One insert per row, so row ids rise in call order and all links of a call precede its files.
    for (int i = 0; i < web; ++i) {
      Exec("INSERT INTO course_resources_web (course_id, resource_intro, resource_url) VALUES (?, 'w', 'u')",
           {course});
    }
    for (int i = 0; i < upload; ++i) {
      Exec(
          "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload) VALUES (?, 'f', "
          "'p')",
          {course});
    }
  }
  // Names of the courses of a list or search reply, in order.
  Names NamesOf(const std::string& target) {
    auto res = Get(target);
    EXPECT_EQ(res.status, 200) << target << " " << res.body;
    Names names;
    auto v = Json(res);
    // A non-object body and a null courses_agg both give an empty list, so an empty-match case
    // cannot tell null from an empty array.
    if (!v.is_object()) return names;
    const auto& rows = v.at("courses_agg");
    if (rows.is_null()) return names;
    for (const auto& row : rows.as_array()) names.emplace_back(row.at("name").as_string());
    return names;
  }

  // Algorithms (2025-fall, teachers Tarjan then Knuth, categories Theory then
  // Core, 2 links and 1 file, two contributors), Databases (2025-spring,
  // rejected, category Data, 2 files, no teacher, NULL cover and
  // description), Compilers (2025-fall, pending, teachers Aho and Ullman,
  // categories Systems and Theory, 1 link), Networks (NULL semester, nothing
  // attached). Rows of different courses are interleaved, so grouping by
  // course matters.
  void Seed() {
    // Users 1 and 2 supply the names the detail's contributor list reports.
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW()), "
        "(2, 'bob', 'bob', 'b@x.io', 'h', 'user', NOW(), NOW())");
    // The values after the date are views, loves and bookmarks: Algorithms has 10 views, 5 loves
    // and 3 bookmarks.
    Course(1, "Algorithms", "2025-fall", 4, "2026-01-01 10:00:00", 10, 5, 3);
    Course(2, "Databases", "2025-spring", 3, "2026-02-01 23:30:00", 30, 1, 2);
    Course(3, "Compilers", "2025-fall", 5, "2026-03-01 10:00:00", 20, 9, 1);
    Course(4, "Networks", std::nullopt, 2, "2026-01-15 10:00:00", 5, 3, 0);
    // A NULL cover reads as an empty string in both list and detail.
    Exec("UPDATE courses SET status = 'rejected', cover = NULL WHERE course_id = 2");
    Exec("UPDATE courses SET status = 'pending' WHERE course_id = 3");
    Exec("UPDATE courses SET description = 'Sorting, graphs and more.' WHERE course_id = 1");
    // Row ids here are Aho 1, Tarjan 2, Knuth 3, Ullman 4, so a course's first teacher is its
    // lowest row id: Tarjan for course 1, Aho for course 3.
    Exec(
        "INSERT INTO course_teachers (course_id, teacher_name) VALUES (3, 'Aho'), (1, 'Tarjan'), (1, "
        "'Knuth'), "
        "(3, 'Ullman')");
    // By row id the first category is Theory for course 1, Data for course 2 and Systems for
    // course 3.
    Exec(
        "INSERT INTO course_categories (course_id, category) VALUES (1, 'Theory'), (2, 'Data'), (1, 'Core'), "
        "(3, 'Systems'), (3, 'Theory')");
    // Bob is inserted before alice, yet the detail lists alice first.
    Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (1, 2), (1, 1)");
    // Links of course 1 stored out of order: sort_order decides, then time.
    Exec(
        "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, sort_order, created_at) "
        "VALUES (1, 'Second', 'https://b.example', 1, '2026-01-01 00:00:00'), "
        "(3, NULL, NULL, 0, '2026-01-01 00:00:00'), "
        "(1, 'First', 'https://a.example', 0, '2026-01-02 00:00:00')");
    // File ids are Book B 1, Book 2, Book A 3; with equal sort_order, course 2 lists Book A first
    // because its created_at is earlier.
    Exec(
        "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, sort_order, "
        "created_at) VALUES (2, 'Book B', '/files/b.pdf', 0, '2026-01-03 00:00:00'), "
        "(1, 'Book', '/files/a.pdf', 0, '2026-01-01 00:00:00'), "
        "(2, 'Book A', '/files/a2.pdf', 0, '2026-01-02 00:00:00')");
    // Bob likes course 1; alice likes tool 1, the same id under another type, which must not count
    // for the course.
    Exec(
        "INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES (2, 'course', 1, NOW()), "
        "(1, 'tool', 1, NOW())");
    // Alice bookmarks course 1; bob's bookmark is on tool 1.
    Exec(
        "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES "
        "(1, 'course', 1, NOW()), (2, 'tool', 1, NOW())");
    // Course 1 has two live comments, one of them a reply, one deleted comment, and a tool comment
    // with the same resource id; the detail's comment_total comes out as 2.
    Exec(
        "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
        "created_at, updated_at, deleted_at) VALUES (1, 'course', 1, NULL, 1, 'top', NOW(), NOW(), NULL), "
        "(2, 'course', 1, 1, 2, 'reply', NOW(), NOW(), NULL), "
        "(3, 'course', 1, NULL, 2, 'gone', NOW(), NOW(), NOW()), "
        "(4, 'tool', 1, NULL, 2, 'other kind', NOW(), NOW(), NULL)");
  }
};

TEST_F(Courses, NoMatchIsNullList) {
  // No matching row gives courses_agg null, not an empty array, for list and search alike.
  EXPECT_EQ(Get("/course").body, R"({"courses_agg":null,"message":"success"})");
  EXPECT_EQ(Get("/course/search?keyword=x").body, R"({"courses_agg":null,"message":"success"})");
}

// The list is the group path itself; with a trailing slash it redirects.
TEST_F(Courses, ListIsTheGroupPath) {
  // The trailing-slash form redirects with 301 to the bare group path.
  auto res = Get("/course/");
  EXPECT_EQ(res.status, 301);
  EXPECT_EQ(res.Header("Location"), "/course");
  EXPECT_EQ(Get("/course").status, 200);
}

TEST_F(Courses, ListRowShape) {
  Seed();
  auto res = Get("/course");
  ASSERT_EQ(res.status, 200) << res.body;
  // Semester sorts as text with NULL first: Networks (NULL), then 2025-fall (Algorithms id 1,
  // Compilers id 3), then 2025-spring, since f sorts before s.
  auto rows = Json(res).at("courses_agg").as_array();
  ASSERT_EQ(rows.size(), 4u);
  // Default order: semester text ascending (NULL first), then id.
  EXPECT_EQ(boost::json::serialize(rows[1]),
            R"({"code":"","collections":3,"courseId":1,"cover":"/c/1.png","credit":4,"id":1,"likes":5,)"
            R"("loves":5,"name":"Algorithms","resourceType":"course","resources":3,"semester":"2025-fall",)"
            R"("teacher":"Tarjan","type":"Theory","views":10})");
  // Nothing attached: empty first teacher and category, no resources.
  EXPECT_EQ(boost::json::serialize(rows[0]),
            R"({"code":"","collections":0,"courseId":4,"cover":"/c/4.png","credit":2,"id":4,"likes":3,)"
            R"("loves":3,"name":"Networks","resourceType":"course","resources":0,"semester":"",)"
            R"("teacher":"","type":"","views":5})");
  // Compilers counts its link with NULL text and url as one resource.
  EXPECT_EQ(rows[2].at("teacher"), "Aho");
  EXPECT_EQ(rows[2].at("type"), "Systems");
  EXPECT_EQ(rows[2].at("resources"), 1);
  // Databases has 2 files and no teacher, and its NULL cover reads as empty.
  EXPECT_EQ(rows[3].at("resources"), 2);
  EXPECT_EQ(rows[3].at("cover"), "");
  EXPECT_EQ(rows[3].at("teacher"), "");
  EXPECT_EQ(rows[3].at("type"), "Data");
  // On the raw body, courses_agg comes before message and each row starts with the code key, the
  // same key order the serialized rows show.
  EXPECT_EQ(res.body.rfind(R"({"courses_agg":[{"code":"",)", 0), 0u) << res.body;
}

TEST_F(Courses, FiltersAndSorts) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  // Filters keep the default order. Semester matches whole values regardless of letter case
  // (2025-FALL matches, 2025 does not); repeated category values are OR'd, while a comma inside
  // one value is not split; category and semester combine with AND. Loves give 9, 5, 3, 1; views
  // give 30, 20, 10, 5; newest runs from March back to January; each percent-encoded word gives
  // the same order as the English word just above it, and the one without a pair gives credits 5,
  // 4, 3, 2.
  const Case cases[] = {
      // Reviewed, rejected and pending courses alike.
      {"", {"Networks", "Algorithms", "Compilers", "Databases"}},
      {"semester=2025-fall", {"Algorithms", "Compilers"}},
      {"semester=2025-FALL", {"Algorithms", "Compilers"}},
      {"semester=2025", {}},
      {"category=Theory", {"Algorithms", "Compilers"}},
      {"category=Theory&category=Data", {"Algorithms", "Compilers", "Databases"}},
      {"category=Theory%2CData", {}},
      {"category=Data&semester=2025-spring", {"Databases"}},
      {"category=Theory&semester=2025-spring", {}},
      {"sort=loves", {"Compilers", "Algorithms", "Networks", "Databases"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"Compilers", "Algorithms", "Networks", "Databases"}},
      {"sort=views", {"Databases", "Compilers", "Algorithms", "Networks"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"Databases", "Compilers", "Algorithms", "Networks"}},
      {"sort=newest", {"Compilers", "Databases", "Networks", "Algorithms"}},
      {"sort=%E6%9C%80%E6%96%B0", {"Compilers", "Databases", "Networks", "Algorithms"}},
      {"sort=%E5%AD%A6%E5%88%86%E6%9C%80%E9%AB%98", {"Compilers", "Algorithms", "Databases", "Networks"}},
      // Bookmarks 3, 2, 1, 0 and resources 3, 2, 1, 0: the re-sort keeps it.
      {"sort=%E6%9C%80%E5%A4%9A%E8%B5%84%E6%96%99", {"Algorithms", "Databases", "Compilers", "Networks"}},
      // Words the list does not know, or in other letter case: the default.
      {"sort=collections", {"Networks", "Algorithms", "Compilers", "Databases"}},
      {"sort=created_at", {"Networks", "Algorithms", "Compilers", "Databases"}},
      {"sort=Loves", {"Networks", "Algorithms", "Compilers", "Databases"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf("/course?" + c.query), c.names) << c.query;
}

// "cursor" is a row offset and "limit" a row count, both read by the number
// rule: an optional sign and digits, anything else 0.
TEST_F(Courses, LimitAndCursor) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  // The default order of the seeded courses.
  const Names all = {"Networks", "Algorithms", "Compilers", "Databases"};
  // cursor skips rows and limit caps them. Empty or non-numeric text reads as 0, which for cursor
  // means starting from the first row and for limit means no rows. A value beyond 64-bit range
  // does not read as 0: as a cursor it skips every row, and as a limit it returns all four.
  const Case cases[] = {
      {"limit=2", {"Networks", "Algorithms"}},
      {"limit=2&cursor=2", {"Compilers", "Databases"}},
      {"cursor=1", {"Algorithms", "Compilers", "Databases"}},
      {"cursor=%2B1", {"Algorithms", "Compilers", "Databases"}},
      {"cursor=", all},
      {"cursor=0", all},
      {"cursor=abc", all},
      {"cursor=5abc", all},
      {"cursor=99999999999999999999", {}},
      {"limit=", {}},
      {"limit=0", {}},
      {"limit=abc", {}},
      {"limit=5abc", {}},
      {"limit=99999999999999999999", all},
      // Negative bounds are refused (misuse_test).
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesOf("/course?" + c.query), c.names) << c.query;
    // Search orders differently, so only the row counts are compared; the same paging reads apply
    // to it.
    EXPECT_EQ(NamesOf("/course/search?sort=newest&" + c.query).size(), c.names.size()) << c.query;
  }
}

TEST_F(Courses, DefaultLimitIsTen) {
  // Twelve courses with equal fields, since only the counts matter here.
  for (int i = 1; i <= 12; ++i) Course(i, fmt::format("C{}", i), "s", 1, "2026-01-01 00:00:00", 0, 0, 0);
  // Both routes default to ten rows.
  EXPECT_EQ(NamesOf("/course").size(), 10u);
  EXPECT_EQ(NamesOf("/course/search").size(), 10u);
  EXPECT_EQ(NamesOf("/course?limit=100").size(), 12u);
  // A cursor of 10 leaves the last 2 of the 12.
  EXPECT_EQ(NamesOf("/course?cursor=10").size(), 2u);
}

// The "most material" sort takes the page by bookmarks, then reorders that
// page alone by resource count with an exchange sort that can move equal
// counts past each other.
TEST_F(Courses, MostMaterialResortsThePage) {
  const std::string most_material = "/course?sort=%E6%9C%80%E5%A4%9A%E8%B5%84%E6%96%99";
  struct Item {
    std::string name;
    int bookmarks, resources;
  };
  struct Case {
    std::vector<Item> items;
    std::string query;
    Names names;
  };
  // Case 2 shows the exchange sort: with counts A1, B1, C2 the result is C, B, A, so the tie
  // between A and B is reversed. With limit 2 and cursor 1, the page taken by bookmarks is B and
  // C, both at 5, which keep their order.
  const Case cases[] = {
      {{{"A", 3, 2}, {"B", 2, 5}, {"C", 1, 5}}, "", {"B", "C", "A"}},
      {{{"A", 3, 1}, {"B", 2, 1}, {"C", 1, 2}}, "", {"C", "B", "A"}},
      // D has the most material but the fewest bookmarks: it stays on page 2.
      {{{"A", 3, 2}, {"B", 2, 5}, {"C", 1, 5}, {"D", 0, 9}}, "&limit=3", {"B", "C", "A"}},
      {{{"A", 3, 2}, {"B", 2, 5}, {"C", 1, 5}, {"D", 0, 9}}, "&limit=3&cursor=3", {"D"}},
      {{{"A", 3, 2}, {"B", 2, 5}, {"C", 1, 5}, {"D", 0, 9}}, "&limit=2&cursor=1", {"B", "C"}},
  };
  for (const auto& c : cases) {
    // Each case starts on empty tables, so course ids restart at 1.
    ASSERT_TRUE(lorvane::testing::ResetTables(Db()));
    int id = 0;
    for (const auto& item : c.items) {
      Course(++id, item.name, "s", 1, "2026-01-01 00:00:00", 0, 0, item.bookmarks);
      // Split between links and files, so both counts add up.
      Resources(id, item.resources / 2, item.resources - item.resources / 2);
    }
    EXPECT_EQ(NamesOf(most_material + c.query), c.names) << c.query;
  }
}

TEST_F(Courses, Search) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  // Without a keyword, search returns every course newest first by created_at: Compilers (March),
  // Databases, Networks, Algorithms. The keyword matches substrings of the name regardless of
  // letter case, a lone % returns every course just as an empty keyword does, and the sort
  // parameter is ignored.
  const Case cases[] = {
      {"keyword=", {"Compilers", "Databases", "Networks", "Algorithms"}},
      {"", {"Compilers", "Databases", "Networks", "Algorithms"}},
      {"keyword=ALGO", {"Algorithms"}},
      {"keyword=o", {"Compilers", "Networks", "Algorithms"}},
      {"keyword=2025", {}},  // only the name is searched
      {"keyword=%25", {"Compilers", "Databases", "Networks", "Algorithms"}},
      {"category=Theory", {"Compilers", "Algorithms"}},
      {"category=Theory&category=Data", {"Compilers", "Databases", "Algorithms"}},
      {"keyword=o&category=Theory", {"Compilers", "Algorithms"}},
      {"keyword=o&category=Data", {}},
      {"limit=1&cursor=1", {"Databases"}},
      {"sort=loves", {"Compilers", "Databases", "Networks", "Algorithms"}},  // no sort choice
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf("/course/search?" + c.query), c.names) << c.query;

  // Search rows carry the full teacher and category arrays in row-id order, or null when a course
  // has none, and have no resources, likes, id, type or code keys.
  auto rows = Json(Get("/course/search")).at("courses_agg").as_array();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(boost::json::serialize(rows[3]),
            R"({"category":["Theory","Core"],"collections":3,"courseId":1,"cover":"/c/1.png","credit":4,)"
            R"("loves":5,"name":"Algorithms","resourceType":"course","semester":"2025-fall",)"
            R"("teacher":["Tarjan","Knuth"],"views":10})");
  EXPECT_EQ(rows[0].at("teacher"), (boost::json::array{"Aho", "Ullman"}));
  EXPECT_EQ(rows[0].at("category"), (boost::json::array{"Systems", "Theory"}));
  EXPECT_TRUE(rows[1].at("teacher").is_null());
  EXPECT_EQ(rows[1].at("category"), boost::json::array{"Data"});
  EXPECT_TRUE(rows[2].at("teacher").is_null());
  EXPECT_TRUE(rows[2].at("category").is_null());
  EXPECT_EQ(rows[2].at("semester"), "");
}

TEST_F(Courses, Detail) {
  Seed();
  // catagory repeats the first category, createdAt keeps only the date, comments is empty while
  // comment_total is 2, and url_form follows sort_order, so First (id 3) comes before Second (id
  // 1).
  auto res = Get("/course/1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(
      res.body,
      R"({"courses":[{"catagory":"Theory","category":["Theory","Core"],"collections":3,)"
      R"("comment_total":2,"comments":[],"contributor":["alice","bob"],"courseId":1,"cover":"/c/1.png",)"
      R"("createdAt":"2026-01-01","credit":4,"description":"Sorting, graphs and more.",)"
      R"("iscollected":false,"isliked":false,"likes":5,"loves":5,"name":"Algorithms",)"
      R"("resourceType":"course","semester":"2025-fall","teacher":["Tarjan","Knuth"],)"
      R"("upload_form":[{"resource_id":2,"resource_intro":"Book","resource_upload":"/files/a.pdf"}],)"
      R"("url_form":[{"resource_id":3,"resource_intro":"First","resource_url":"https://a.example"},)"
      R"({"resource_id":1,"resource_intro":"Second","resource_url":"https://b.example"}],)"
      R"("views":10}],"message":"success"})");

  // Rejected and pending courses are shown; lists gathered from no rows are
  // null; the 23:30 creation keeps its own date.
  auto databases = Json(Get("/course/2")).at("courses").as_array();
  ASSERT_EQ(databases.size(), 1u);
  const auto& d = databases[0];
  // A NULL description and a NULL cover read as empty strings.
  EXPECT_EQ(d.at("description"), "");
  EXPECT_EQ(d.at("cover"), "");
  EXPECT_EQ(d.at("catagory"), "Data");
  EXPECT_TRUE(d.at("teacher").is_null());
  EXPECT_TRUE(d.at("contributor").is_null());
  EXPECT_TRUE(d.at("url_form").is_null());
  EXPECT_EQ(d.at("upload_form").as_array().size(), 2u);
  EXPECT_EQ(d.at("createdAt"), "2026-02-01");
  // Course 2 has no comments, so its total is 0.
  EXPECT_EQ(d.at("comment_total"), 0);
  auto networks = Json(Get("/course/4")).at("courses").at(0);
  // With no categories, catagory is an empty string while category is null.
  EXPECT_EQ(networks.at("catagory"), "");
  EXPECT_TRUE(networks.at("category").is_null());
  EXPECT_EQ(Get("/course/3").status, 200);

  // A missing id, a non-numeric id and 0 all answer the same 404 body.
  for (const char* id : {"99", "abc", "0"}) {
    auto miss = Get(std::string("/course/") + id);
    EXPECT_EQ(miss.status, 404) << id;
    EXPECT_EQ(miss.body, R"({"message":"Course not found","data":null})");
  }
}

// The detail reads an optional token, as the tool detail does.
TEST_F(Courses, DetailFlagsFollowTheToken) {
  Seed();
  jwt::TokenSigner signer(lorvane::testing::kTestSecret);
  struct Case {
    std::string label;
    test::HeaderList headers;
    bool liked, collected;
  };
  // A malformed token, or one signed with another secret, leaves the request anonymous rather than
  // refused: the status stays 200 and both flags stay false.
  const Case cases[] = {
      {"anonymous", {}, false, false},
      {"bob liked it", Bearer(*signer.Generate(2, "bob", "user")), true, false},
      {"alice bookmarked it", Bearer(*signer.Generate(1, "alice", "user")), false, true},
      {"a bad token is ignored", Bearer("junk"), false, false},
      {"another secret", Bearer(*jwt::TokenSigner("other").Generate(2, "bob", "user")), false, false},
  };
  for (const auto& c : cases) {
    auto res = Get("/course/1", c.headers);
    ASSERT_EQ(res.status, 200) << c.label;
    auto course = Json(res).at("courses").at(0);
    EXPECT_EQ(course.at("isliked"), c.liked) << c.label;
    EXPECT_EQ(course.at("iscollected"), c.collected) << c.label;
  }
  // Likes and bookmarks of tools with the same id do not count.
  auto alice = Json(Get("/course/1", Bearer(*signer.Generate(1, "alice", "user")))).at("courses").at(0);
  EXPECT_EQ(alice.at("isliked"), false);
}

TEST_F(Courses, ResourceLists) {
  Seed();
  // The same link and file lists as the detail, in the same order, wrapped in data.
  EXPECT_EQ(
      Get("/course/1/resources").body,
      R"({"data":{"upload_form":[{"resource_id":2,"resource_intro":"Book","resource_upload":"/files/a.pdf"}],)"
      R"("url_form":[{"resource_id":3,"resource_intro":"First","resource_url":"https://a.example"},)"
      R"({"resource_id":1,"resource_intro":"Second","resource_url":"https://b.example"}]},)"
      R"("message":"success"})");
  // Same sort order: the older file first; NULL texts read as empty.
  auto two = Json(Get("/course/2/resources")).at("data");
  EXPECT_EQ(two.at("upload_form").at(0).at("resource_intro"), "Book A");
  EXPECT_TRUE(two.at("url_form").is_null());
  auto three = Json(Get("/course/3/resources")).at("data");
  // The link of course 3 with NULL intro and url reads as empty strings and keeps resource_id 2.
  EXPECT_EQ(boost::json::serialize(three.at("url_form")),
            R"([{"resource_id":2,"resource_intro":"","resource_url":""}])");
  // The course itself is not looked up.
  for (const char* id : {"4", "99", "abc"}) {
    auto res = Get(std::string("/course/") + id + "/resources");
    EXPECT_EQ(res.status, 200) << id;
    // Unknown or non-numeric course ids still answer 200, with both lists null.
    EXPECT_EQ(res.body, R"({"data":{"upload_form":null,"url_form":null},"message":"success"})") << id;
  }
}

TEST_F(Courses, PageWideListsStayWithTheirCourses) {
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'u1', 'u1', 'u1@x.io', 'h', 'user', NOW(), NOW())");
  // 30 courses; course i has i % 4 teachers, i % 3 categories, i % 5 links
  // and i % 2 files, the rows of all courses interleaved and inserted in
  // reverse, so that neither insertion nor id order groups them.
  for (int i = 1; i <= 30; ++i) {
    // Course i gets semester s<i%7>, credit i%6 and i views; course 7, for example, gets s0,
    // credit 1 and 7 views.
    Course(i, fmt::format("Course{}", i), fmt::format("s{}", i % 7), i % 6, "2026-03-01 00:00:00", i, 0, 0);
  }
  // Round r inserts for course i only while r is below the count, so course i's teachers come from
  // rounds i%4-1 down to 0. Higher rounds run first, so the row from round i%4-1 gets the lowest
  // id; course 7 gets teachers in rounds 2, 1, 0, first t7-2.
  for (int round = 4; round >= 0; --round) {
    for (int i = 30; i >= 1; --i) {
      std::string tag = std::to_string(i) + "-" + std::to_string(round);
      if (round < i % 4)
        Exec("INSERT INTO course_teachers (course_id, teacher_name) VALUES (?, ?)", {i, "t" + tag});
      if (round < i % 3)
        Exec("INSERT INTO course_categories (course_id, category) VALUES (?, ?)", {i, "c" + tag});
      if (round < i % 5) Resources(i, 1, 0);
      if (round < i % 2) Resources(i, 0, 1);
    }
  }
  // limit=30 takes all 30 courses in one page from each route.
  auto list = Json(Get("/course?limit=30")).at("courses_agg").as_array();
  auto search = Json(Get("/course/search?limit=30")).at("courses_agg").as_array();
  ASSERT_EQ(list.size(), 30u);
  ASSERT_EQ(search.size(), 30u);
  // Search orders rows differently from the list, so its rows are matched by courseId.
  std::map<std::int64_t, boost::json::value> searched;
  for (const auto& row : search) searched[row.at("courseId").as_int64()] = row;
  for (const auto& row : list) {
    std::int64_t id = row.at("courseId").as_int64();
    auto detail = Json(Get("/course/" + std::to_string(id))).at("courses").at(0);
    const auto& teachers = detail.at("teacher");
    const auto& categories = detail.at("category");
    // A list row's teacher and type are the detail's first entries, or an empty string when the
    // detail has null.
    EXPECT_EQ(row.at("teacher"), teachers.is_null() ? boost::json::value("") : teachers.at(0)) << id;
    EXPECT_EQ(row.at("type"), categories.is_null() ? boost::json::value("") : categories.at(0)) << id;
    auto count = [](const boost::json::value& v) -> std::int64_t {
      return v.is_null() ? 0 : static_cast<std::int64_t>(v.as_array().size());
    };
    EXPECT_EQ(row.at("resources"), count(detail.at("url_form")) + count(detail.at("upload_form"))) << id;
    // Course 7 has 7%5 = 2 links and 7%2 = 1 file, so 3 resources.
    EXPECT_EQ(row.at("resources"), id % 5 + id % 2) << id;
    EXPECT_EQ(count(teachers), id % 4) << id;
    // The lowest row id is the first: inserted first, in the highest round.
    if (id % 4 > 0) {
      EXPECT_EQ(teachers.at(0).as_string(), fmt::format("t{}-{}", id, id % 4 - 1)) << id;
    }
    // Search rows carry the same whole arrays as the detail, order included.
    EXPECT_EQ(searched[id].at("teacher"), teachers) << id;
    EXPECT_EQ(searched[id].at("category"), categories) << id;
  }
}

}  // namespace
