// The public project catalogue over HTTP: list filters, sorts and offset
// paging from the cursor's leading digits, search, detail with its cover
// fallback and author records, and the page-wide list reads.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "repository/interactions.hpp"
#include "repository/project_repository.hpp"
#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

using Names = std::vector<std::string>;

class Projects : public lorvane::testing::AppTest {
 protected:
  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = Db().Exec(Context::Background(), sql, params);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  void Project(int id, const std::string& name, const std::string& category, const std::string& status,
               const std::string& created, int views, int loves) {
    Exec(
        "INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, "
        "cover, status, views, loves, created_at, updated_at) VALUES (?, 'project', ?, ?, ?, ?, ?, '', ?, ?, "
        "?, ?, ?)",
        {id, name, name + " in short", name + " in detail", "https://github.com/x/" + name, category, status,
         views, loves, created, created});
  }
  // Names of the projects of a list or search reply, in order.
  Names NamesOf(const std::string& target) {
    auto res = Get(target);
    EXPECT_EQ(res.status, 200) << target << " " << res.body;
    Names names;
    auto v = Json(res);
    if (!v.is_object()) return names;
    const auto& data = v.at("data");
    if (data.is_null()) return names;
    for (const auto& row : data.as_array()) names.emplace_back(row.at("name").as_string());
    return names;
  }

  // Lorvane (Web, technologies Go and MariaDB, two images stored out of
  // order, authors alice and bob, no cover), Tracer (Graphics, three
  // technologies, one image, a cover of its own, author carol), Chat (Web,
  // nothing attached, NULL texts), Waiting (pending) and Refused (rejected).
  void Seed() {
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, avatar, role, created_at, updated_at) "
        "VALUES (1, 'alice', 'Alice', 'a@x.io', 'h', '/a/1.png', 'user', NOW(), NOW()), "
        "(2, 'bob', NULL, 'b@x.io', 'h', NULL, 'user', NOW(), NOW()), "
        "(3, 'carol', 'Carol', 'c@x.io', 'h', '', 'user', NOW(), NOW())");
    Project(1, "Lorvane", "Web", "approved", "2026-01-01 10:00:00", 10, 5);
    Project(2, "Tracer", "Graphics", "approved", "2026-02-01 23:30:00", 30, 1);
    Project(3, "Waiting", "Web", "pending", "2026-03-01 10:00:00", 99, 99);
    Project(4, "Chat", "Web", "approved", "2026-01-15 10:00:00", 20, 9);
    Project(5, "Refused", "Graphics", "rejected", "2026-02-15 10:00:00", 50, 50);
    Exec("UPDATE projects SET description = 'A catalogue back end', collections = 7 WHERE project_id = 1");
    Exec("UPDATE projects SET detail = NULL, github_url = NULL, cover = '/p/2.png' WHERE project_id = 2");
    Exec("UPDATE projects SET description = NULL, cover = NULL WHERE project_id = 4");
    Exec(
        "INSERT INTO project_tech_stack (project_id, tech) VALUES (2, 'C++'), (1, 'Go'), (3, 'Go'), "
        "(2, 'OpenGL'), (1, 'MariaDB'), (2, 'GLSL')");
    Exec(
        "INSERT INTO project_images (project_id, image_url, sort_order) VALUES (1, '/i/1b.png', 1), "
        "(2, '/i/2.png', 0), (1, '/i/1a.png', 0)");
    Exec("INSERT INTO project_authors (project_id, user_id) VALUES (1, 2), (2, 3), (1, 1), (3, 1)");
    Exec(
        "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES "
        "(1, 'project', 4, NOW()), (2, 'project', 4, NOW()), (1, 'project', 1, NOW()), "
        "(3, 'course', 1, NOW()), (3, 'tool', 2, NOW())");
    Exec(
        "INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES (1, 'project', 1, "
        "NOW())");
    Exec(
        "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
        "created_at, updated_at, deleted_at) VALUES (1, 'project', 1, NULL, 1, 'top', NOW(), NOW(), NULL), "
        "(2, 'project', 1, 1, 2, 'reply', NOW(), NOW(), NULL), "
        "(3, 'project', 1, NULL, 2, 'gone', NOW(), NOW(), NOW()), "
        "(4, 'course', 1, NULL, 2, 'other kind', NOW(), NOW(), NULL)");
  }
};

TEST_F(Projects, NoMatchIsNullData) {
  EXPECT_EQ(Get("/projects/profile").body, R"({"data":null,"message":"success"})");
  EXPECT_EQ(Get("/projects/search?keyword=x").body, R"({"data":null,"message":"success"})");
}

TEST_F(Projects, RowShape) {
  Seed();
  auto res = Get("/projects/profile");
  ASSERT_EQ(res.status, 200) << res.body;
  auto rows = Json(res).at("data").as_array();
  ASSERT_EQ(rows.size(), 3u);
  // No cover: all three cover keys are empty in the rows, images or not.
  EXPECT_EQ(
      boost::json::serialize(rows[2]),
      R"({"authername":["alice","bob"],"category":"Web","collections":1,"contributors":["alice","bob"],)"
      R"("cover":"","coverImage":"","createdAt":"2026-01-01","createdat":"2026-01-01",)"
      R"("description":"A catalogue back end","id":1,"logo":"","name":"Lorvane","projectId":1,)"
      R"("resourceType":"project","techStack":["Go","MariaDB"],"technologies":["Go","MariaDB"],"views":10})");
  // Nothing attached: null lists; NULL texts read as empty; 23:30 keeps its date.
  EXPECT_EQ(boost::json::serialize(rows[1]),
            R"({"authername":null,"category":"Web","collections":2,"contributors":null,"cover":"",)"
            R"("coverImage":"","createdAt":"2026-01-15","createdat":"2026-01-15","description":"","id":4,)"
            R"("logo":"","name":"Chat","projectId":4,"resourceType":"project","techStack":null,)"
            R"("technologies":null,"views":20})");
  EXPECT_EQ(rows[0].at("cover"), "/p/2.png");
  EXPECT_EQ(rows[0].at("logo"), "/p/2.png");
  EXPECT_EQ(rows[0].at("createdat"), "2026-02-01");
  EXPECT_EQ(rows[0].at("techStack"), (boost::json::array{"C++", "OpenGL", "GLSL"}));
  EXPECT_EQ(rows[0].at("contributors"), boost::json::array{"carol"});
  EXPECT_EQ(res.body.rfind(R"({"data":[{"authername":["carol"],)", 0), 0u) << res.body;
}

TEST_F(Projects, FiltersAndSorts) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  const Case cases[] = {
      {"", {"Tracer", "Chat", "Lorvane"}},  // approved only, newest first
      {"catagory=Web", {"Chat", "Lorvane"}},
      {"catagory=web", {"Chat", "Lorvane"}},
      {"catagory=Web&catagory=Graphics", {"Chat", "Lorvane"}},  // the first value only
      {"catagory=Graphics", {"Tracer"}},
      {"category=Graphics", {"Tracer", "Chat", "Lorvane"}},  // not the list's name
      {"techStack=Go", {"Lorvane"}},
      {"techStack=go&techStack=OpenGL", {"Tracer", "Lorvane"}},
      {"techStack=Go%2COpenGL", {}},
      {"catagory=Web&techStack=OpenGL", {}},
      {"catagory=Graphics&techStack=OpenGL", {"Tracer"}},
      {"sort=loves", {"Chat", "Lorvane", "Tracer"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"Chat", "Lorvane", "Tracer"}},
      {"sort=views", {"Tracer", "Chat", "Lorvane"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"Tracer", "Chat", "Lorvane"}},
      // Live bookmark rows (Chat 2, Lorvane 1), not the stored counter (7).
      {"sort=collections", {"Chat", "Lorvane", "Tracer"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%94%B6%E8%97%8F", {"Chat", "Lorvane", "Tracer"}},
      {"sort=newest", {"Tracer", "Chat", "Lorvane"}},
      {"sort=%E6%9C%80%E6%96%B0", {"Tracer", "Chat", "Lorvane"}},
      {"sort=Views", {"Tracer", "Chat", "Lorvane"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf("/projects/profile?" + c.query), c.names) << c.query;
}

// The offset is the number at the start of the cursor; "limit" follows the
// number rule (an optional sign and digits, anything else 0).
TEST_F(Projects, LimitAndCursor) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  const Names all = {"Tracer", "Chat", "Lorvane"};
  const Case cases[] = {
      {"limit=2", {"Tracer", "Chat"}},
      {"limit=2&cursor=2", {"Lorvane"}},
      {"cursor=1", {"Chat", "Lorvane"}},
      {"cursor=", all},
      {"cursor=0", all},
      {"cursor=abc", all},
      {"cursor=1abc", {"Chat", "Lorvane"}},
      {"cursor=5abc", {}},
      {"cursor=%20%202", {"Lorvane"}},
      {"cursor=%2B1", {"Chat", "Lorvane"}},
      {"cursor=2026-01-01%2000:00:00", {}},  // a time reads as the offset 2026
      {"cursor=99999999999999999999", {}},
      {"limit=", {}},
      {"limit=0", {}},
      {"limit=abc", {}},
      {"limit=5abc", {}},
      {"limit=99999999999999999999", all},
      // Negative bounds are refused (misuse_test).
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesOf("/projects/profile?" + c.query), c.names) << c.query;
    EXPECT_EQ(NamesOf("/projects/search?" + c.query), c.names) << c.query;
  }
}

TEST_F(Projects, DefaultLimitIsTen) {
  for (int i = 1; i <= 12; ++i) {
    Project(i, fmt::format("P{}", i), "C", "approved", fmt::format("2026-01-{} 00:00:00", 10 + i), 0, 0);
  }
  EXPECT_EQ(NamesOf("/projects/profile").size(), 10u);
  EXPECT_EQ(NamesOf("/projects/search").size(), 10u);
  EXPECT_EQ(NamesOf("/projects/profile?limit=100").size(), 12u);
  EXPECT_EQ(NamesOf("/projects/profile?cursor=10"), (Names{"P2", "P1"}));
}

TEST_F(Projects, Search) {
  Seed();
  struct Case {
    std::string query;
    Names names;
  };
  const Case cases[] = {
      {"keyword=", {"Tracer", "Chat", "Lorvane"}},
      {"", {"Tracer", "Chat", "Lorvane"}},
      {"keyword=TRACER", {"Tracer"}},
      {"keyword=catalogue", {"Lorvane"}},  // the description
      {"keyword=mariadb", {"Lorvane"}},    // a technology
      {"keyword=gl", {"Tracer"}},          // two technologies, listed once
      {"keyword=in%20detail", {}},         // the long text is not searched
      {"keyword=waiting", {}},             // pending
      {"keyword=%25", {"Tracer", "Chat", "Lorvane"}},
      {"category=Web", {"Chat", "Lorvane"}},
      {"category=Web&category=Graphics", {"Tracer", "Chat", "Lorvane"}},
      {"catagory=Graphics", {"Tracer", "Chat", "Lorvane"}},  // not the search's name
      {"keyword=o&category=Graphics", {"Tracer"}},
      {"keyword=o&category=Web", {"Lorvane"}},
      {"limit=1&cursor=1", {"Chat"}},
      {"sort=loves", {"Tracer", "Chat", "Lorvane"}},  // no sort choice
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf("/projects/search?" + c.query), c.names) << c.query;

  // The same row shape as the list.
  EXPECT_EQ(Json(Get("/projects/search")).at("data"), Json(Get("/projects/profile")).at("data"));
}

TEST_F(Projects, Detail) {
  Seed();
  auto res = Get("/projects/1");
  ASSERT_EQ(res.status, 200) << res.body;
  // No cover of its own: "coverImage" and "logo" fall back to the first image.
  EXPECT_EQ(
      res.body,
      R"({"data":{"author":["alice","bob"],"catagory":"Web","category":"Web","collections":1,)"
      R"("comment_count":2,"comments":[],"contributors":[)"
      R"({"avatar":"/a/1.png","id":1,"name":"Alice","role":"贡献者"},)"
      R"({"avatar":"","id":2,"name":"bob","role":"贡献者"}],)"
      R"("cover":"","coverImage":"/i/1a.png","createdAt":"2026-01-01",)"
      R"("description":"A catalogue back end","detail":"Lorvane in detail","details":"Lorvane in detail",)"
      R"("githubURL":"https://github.com/x/Lorvane","githubUrl":"https://github.com/x/Lorvane",)"
      R"("images":["/i/1a.png","/i/1b.png"],"iscollected":false,"isliked":false,"logo":"/i/1a.png",)"
      R"("name":"Lorvane","projectId":1,"resourceType":"project","techStack":["Go","MariaDB"],)"
      R"("technologies":["Go","MariaDB"],"views":10},"message":"success"})");

  // A cover of its own wins over the images.
  auto tracer = Json(Get("/projects/2")).at("data");
  EXPECT_EQ(tracer.at("cover"), "/p/2.png");
  EXPECT_EQ(tracer.at("coverImage"), "/p/2.png");
  EXPECT_EQ(tracer.at("logo"), "/p/2.png");
  EXPECT_EQ(tracer.at("detail"), "");
  EXPECT_EQ(tracer.at("githubUrl"), "");
  EXPECT_EQ(tracer.at("createdAt"), "2026-02-01");
  EXPECT_EQ(tracer.at("collections"), 0);
  EXPECT_EQ(tracer.at("comment_count"), 0);

  // Nothing attached: null lists and empty covers.
  auto chat = Json(Get("/projects/4")).at("data");
  for (const char* key : {"images", "author", "contributors", "techStack", "technologies"}) {
    EXPECT_TRUE(chat.at(key).is_null()) << key;
  }
  for (const char* key : {"cover", "coverImage", "logo", "description"}) EXPECT_EQ(chat.at(key), "") << key;
  EXPECT_EQ(chat.at("collections"), 2);

  for (const char* id : {"3", "5", "99", "abc"}) {
    auto miss = Get(std::string("/projects/") + id);
    EXPECT_EQ(miss.status, 404) << id;
    EXPECT_EQ(miss.body, R"({"message":"Project not found","data":null})");
  }
}

// The project detail never looks at the caller: alice liked and bookmarked
// Lorvane, and her flags still read false.
TEST_F(Projects, DetailFlagsStayFalse) {
  Seed();
  jwt::TokenSigner signer(lorvane::testing::kTestSecret);
  for (const auto& headers :
       {test::HeaderList{}, Bearer(*signer.Generate(1, "alice", "user")), Bearer("junk")}) {
    auto res = Get("/projects/1", headers);
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = Json(res).at("data");
    EXPECT_EQ(data.at("isliked"), false);
    EXPECT_EQ(data.at("iscollected"), false);
  }
}

// The count the bookmark replies use: live rows, any status, no project check.
TEST_F(Projects, CollectionCount) {
  Seed();
  repository::ItemMarks marks(lorvane::testing::SharedDatabase(), kind::kProject);
  auto ctx = Context::Background();
  EXPECT_EQ(*marks.CountBookmarks(ctx, "1"), 1);
  EXPECT_EQ(*marks.CountBookmarks(ctx, "4"), 2);
  Exec(
      "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (1, 'project', 3, "
      "NOW())");
  EXPECT_EQ(*marks.CountBookmarks(ctx, "3"), 1);  // pending
  EXPECT_EQ(*marks.CountBookmarks(ctx, "99"), 0);
}

TEST_F(Projects, PageWideListsStayWithTheirProjects) {
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'u1', 'u1', 'u1@x.io', 'h', 'user', NOW(), NOW()), (2, 'u2', NULL, 'u2@x.io', 'h', 'user', NOW(), "
      "NOW()), (3, 'u3', 'Three', 'u3@x.io', 'h', 'user', NOW(), NOW())");
  // 30 projects; project i has i % 4 technologies and i % 4 authors
  // (users 3, 2, 1 in that order of insertion) and i % 3 images; the rows of
  // all projects are interleaved and inserted in reverse.
  for (int i = 1; i <= 30; ++i) {
    Project(i, "Project" + std::to_string(i), "C", "approved", "2026-03-01 00:00:" + std::to_string(10 + i),
            i, 0);
  }
  for (int round = 3; round >= 0; --round) {
    for (int i = 30; i >= 1; --i) {
      if (round < i % 4) {
        Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (?, ?)",
             {i, "tech" + std::to_string(i) + "-" + std::to_string(round)});
        Exec("INSERT INTO project_authors (project_id, user_id) VALUES (?, ?)", {i, 3 - round});
      }
      if (round < i % 3) {
        Exec("INSERT INTO project_images (project_id, image_url, sort_order) VALUES (?, ?, ?)",
             {i, "/i/" + std::to_string(i) + "-" + std::to_string(round) + ".png", round});
      }
    }
  }
  auto list = Json(Get("/projects/profile?limit=30")).at("data").as_array();
  auto search = Json(Get("/projects/search?limit=30")).at("data").as_array();
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(boost::json::value(list), boost::json::value(search));
  for (const auto& row : list) {
    std::int64_t id = row.at("projectId").as_int64();
    auto detail = Json(Get("/projects/" + std::to_string(id))).at("data");
    EXPECT_EQ(row.at("techStack"), detail.at("techStack")) << id;
    EXPECT_EQ(row.at("contributors"), detail.at("author")) << id;
    if (id % 4 == 0) {
      EXPECT_TRUE(row.at("techStack").is_null()) << id;
      EXPECT_TRUE(row.at("authername").is_null()) << id;
    } else {
      EXPECT_EQ(row.at("techStack").as_array().size(), static_cast<std::size_t>(id % 4)) << id;
      EXPECT_EQ(row.at("techStack").at(0).as_string(),
                "tech" + std::to_string(id) + "-" + std::to_string(id % 4 - 1))
          << id;
      // Authors by user id, whatever the order they were added in.
      EXPECT_EQ(row.at("authername").at(0), id % 4 == 3 ? "u1" : id % 4 == 2 ? "u2" : "u3") << id;
      EXPECT_EQ(detail.at("contributors").as_array().size(), static_cast<std::size_t>(id % 4)) << id;
    }
    // The detail's images, ordered by sort_order, give its cover.
    if (id % 3 == 0) {
      EXPECT_TRUE(detail.at("images").is_null()) << id;
      EXPECT_EQ(detail.at("coverImage"), "") << id;
    } else {
      EXPECT_EQ(detail.at("images").as_array().size(), static_cast<std::size_t>(id % 3)) << id;
      EXPECT_EQ(detail.at("coverImage").as_string(), "/i/" + std::to_string(id) + "-0.png") << id;
    }
  }
}

}  // namespace
