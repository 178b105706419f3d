// The public tool catalogue over HTTP: list filters, sorts, cursor and page
// size, search, detail, the page-wide list reads, and the budget that large
// pages share.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "repository/interactions.hpp"
#include "repository/tool_repository.hpp"
#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

class Tools : public lorvane::testing::AppTest {
 protected:
  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = Db().Exec(Context::Background(), sql, params);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  void Tool(int id, const std::string& name, const std::string& category, const std::string& status,
            const std::string& created, int views, int loves) {
    Exec(
        "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
        "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) "
        "VALUES (?, 'tool', ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
        {id, name, "https://example.com/" + name, name + " in short", name + " in detail", category, status,
         views, loves, created, created});
  }
  // Names of the tools of a list reply, in order.
  std::vector<std::string> Names(const std::string& target) {
    auto res = Get(target);
    EXPECT_EQ(res.status, 200) << target << " " << res.body;
    std::vector<std::string> names;
    auto v = Json(res);
    if (!v.is_object()) return names;
    const auto& data = v.at("data");
    if (data.is_null()) return names;
    for (const auto& row : data.as_array()) names.emplace_back(row.at("resourceName").as_string());
    return names;
  }
  using Names_t = std::vector<std::string>;

  // Alpha (Editor, 2026-01-01, tags b,a, two images, two contributors),
  // Beta (DevOps, 2026-02-01, nothing attached), Gamma (pending, newest),
  // Delta (Testing, 2026-01-15, tag a, one image, NULL description).
  void Seed() {
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
        "(1, 'alice', 'alice', 'a@x.io', 'h', 'user', NOW(), NOW()), "
        "(2, 'bob', 'bob', 'b@x.io', 'h', 'user', NOW(), NOW())");
    Tool(1, "Alpha", "Editor", "approved", "2026-01-01 10:00:00", 5, 9);
    Tool(2, "Beta", "DevOps", "approved", "2026-02-01 23:30:00", 50, 1);
    Tool(3, "Gamma", "Editor", "pending", "2026-03-01 10:00:00", 99, 99);
    Tool(4, "Delta", "Testing", "approved", "2026-01-15 10:00:00", 20, 3);
    Exec("UPDATE tools SET description = NULL WHERE resource_id = 4");
    Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'b'), (1, 'a'), (4, 'a'), (3, 'a')");
    Exec(
        "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (1, '/i/1b.png', 1), (1, "
        "'/i/1a.png', 0), "
        "(4, '/i/4.png', 0)");
    Exec("INSERT INTO tool_contributors (tool_id, user_id) VALUES (1, 2), (1, 1)");
    Exec(
        "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES "
        "(1, 'tool', 4, NOW()), (2, 'tool', 4, NOW()), (1, 'tool', 1, NOW()), (1, 'course', 2, NOW())");
    Exec("INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES (2, 'tool', 1, NOW())");
    Exec(
        "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
        "created_at, "
        "updated_at, deleted_at) VALUES (1, 'tool', 1, NULL, 1, 'top', NOW(), NOW(), NULL), "
        "(2, 'tool', 1, 1, 2, 'reply', NOW(), NOW(), NULL), (3, 'tool', 1, NULL, 2, 'gone', NOW(), NOW(), "
        "NOW()), "
        "(4, 'course', 1, NULL, 2, 'other kind', NOW(), NOW(), NULL)");
  }
};

TEST_F(Tools, NoMatchIsNullData) {
  EXPECT_EQ(Get("/tools/profile").body, R"({"data":null,"message":"success"})");
  EXPECT_EQ(Get("/tools/search?keyword=x").body, R"({"data":null,"message":"success"})");
}

TEST_F(Tools, ListRowShapeAndNullLists) {
  Seed();
  auto res = Get("/tools/profile");
  ASSERT_EQ(res.status, 200) << res.body;
  auto rows = Json(res).at("data").as_array();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(boost::json::serialize(rows[2]),
            R"({"catagory":"Editor","collections":1,"contributors":["alice","bob"],"createdat":"2026-01-01",)"
            R"("description":"Alpha in short","image":["/i/1a.png","/i/1b.png"],"loves":9,"resourceId":1,)"
            R"("resourceName":"Alpha","resourceType":"tool","tags":["b","a"],"views":5})");
  // Beta has nothing attached: null lists. Its 23:30 stays on its own date.
  EXPECT_TRUE(rows[0].at("tags").is_null());
  EXPECT_TRUE(rows[0].at("image").is_null());
  EXPECT_TRUE(rows[0].at("contributors").is_null());
  EXPECT_EQ(rows[0].at("createdat"), "2026-02-01");
  EXPECT_EQ(rows[1].at("description"), "");
  EXPECT_EQ(rows[1].at("collections"), 2);
  // The whole body: keys sorted, "data" before "message".
  EXPECT_EQ(res.body.rfind(R"({"data":[{"catagory":"DevOps",)", 0), 0u) << res.body;
}

TEST_F(Tools, FiltersSortsAndCursor) {
  Seed();
  struct Case {
    std::string query;
    Names_t names;
  };
  const Case cases[] = {
      {"", {"Beta", "Delta", "Alpha"}},
      {"catagory=Editor&catagory=DevOps", {"Beta", "Alpha"}},
      {"catagory=editor", {"Alpha"}},  // the collation ignores case
      {"tag=a&tag=zzz", {"Delta", "Alpha"}},
      {"catagory=Editor&tag=a", {"Alpha"}},
      {"catagory=Editor%2CDevOps", {}},  // a comma is not a separator
      {"sort=views", {"Beta", "Delta", "Alpha"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"Beta", "Delta", "Alpha"}},
      {"sort=loves", {"Alpha", "Delta", "Beta"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"Alpha", "Delta", "Beta"}},
      {"sort=collections", {"Delta", "Alpha", "Beta"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%94%B6%E8%97%8F", {"Delta", "Alpha", "Beta"}},
      {"sort=Views", {"Beta", "Delta", "Alpha"}},
      {"sort=newest", {"Beta", "Delta", "Alpha"}},
      {"cursor=2026-02-01%2000:00:00", {"Delta", "Alpha"}},
      {"cursor=2026-02-01%2023:30:00", {"Delta", "Alpha"}},
      {"cursor=2026-02-01%2023:30:01", {"Beta", "Delta", "Alpha"}},
      {"cursor=2026-01-15%2010:00:00&sort=views", {"Alpha"}},
      {"cursor=2026-02-01", {"Beta", "Delta", "Alpha"}},
      {"cursor=yesterday", {"Beta", "Delta", "Alpha"}},
      {"page_size=2", {"Beta", "Delta"}},
      {"page_size=0", {}},
      {"page_size=", {}},
      {"page_size=ten", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names("/tools/profile?" + c.query), c.names) << c.query;
}

TEST_F(Tools, DefaultPageSizeIsTen) {
  for (int i = 1; i <= 12; ++i) {
    Tool(i, fmt::format("T{}", i), "C", "approved", fmt::format("2026-01-{} 00:00:00", 10 + i), 0, 0);
  }
  EXPECT_EQ(Names("/tools/profile").size(), 10u);
  EXPECT_EQ(Names("/tools/search").size(), 10u);
  EXPECT_EQ(Names("/tools/profile?page_size=100").size(), 12u);
}

TEST_F(Tools, SearchMatchesNameDescriptionsAndTags) {
  Seed();
  Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (2, 'Alphabet soup'), (2, 'ALPHA again')");
  struct Case {
    std::string query;
    Names_t names;
  };
  const Case cases[] = {
      {"keyword=alpha", {"Beta", "Alpha"}},  // Beta through two tags, listed once
      {"keyword=IN%20DETAIL", {"Beta", "Delta", "Alpha"}},
      {"keyword=", {"Beta", "Delta", "Alpha"}},
      {"keyword=gamma", {}},  // pending
      {"keyword=a&cursor=2026-02-01%2000:00:00", {"Delta", "Alpha"}},
      {"keyword=a&page_size=1", {"Beta"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names("/tools/search?" + c.query), c.names) << c.query;

  auto rows = Json(Get("/tools/search?keyword=")).at("data").as_array();
  ASSERT_EQ(rows.size(), 3u);
  // Only the first image, and [] rather than null when there is none.
  EXPECT_EQ(rows[2].at("image"), boost::json::array{"/i/1a.png"});
  EXPECT_EQ(rows[0].at("image"), boost::json::array{});
  EXPECT_EQ(rows[2].at("tags"), (boost::json::array{"b", "a"}));
  EXPECT_EQ(rows[2].at("contributors"), (boost::json::array{"alice", "bob"}));
}

TEST_F(Tools, DetailShapeFlagsAndMisses) {
  Seed();
  auto res = Get("/tools/1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(
      res.body,
      R"({"data":{"catagory":"Editor","collections":1,"comment_count":2,"comments":[],)"
      R"("createdDate":"2026-01-01","description":"Alpha in short","description_detail":"Alpha in detail",)"
      R"("image":["/i/1a.png","/i/1b.png"],"iscollected":false,"isliked":false,"loves":9,"resourceId":1,)"
      R"("resourceLink":"https://example.com/Alpha","resourceName":"Alpha","resourceType":"tool",)"
      R"("tags":["b","a"],"views":5},"message":"success"})");
  auto beta = Json(Get("/tools/2")).at("data");
  EXPECT_TRUE(beta.at("tags").is_null());
  EXPECT_TRUE(beta.at("image").is_null());
  EXPECT_EQ(beta.at("comment_count"), 0);

  // A valid token fills the caller's flags; a bad one is ignored, never 401.
  jwt::TokenSigner signer(lorvane::testing::kTestSecret);
  auto bob = Json(Get("/tools/1", Bearer(*signer.Generate(2, "bob", "user")))).at("data");
  EXPECT_EQ(bob.at("isliked"), true);
  EXPECT_EQ(bob.at("iscollected"), false);
  auto alice = Json(Get("/tools/1", Bearer(*signer.Generate(1, "alice", "user")))).at("data");
  EXPECT_EQ(alice.at("isliked"), false);
  EXPECT_EQ(alice.at("iscollected"), true);
  auto junk = Get("/tools/1", Bearer("junk"));
  EXPECT_EQ(junk.status, 200);
  EXPECT_EQ(Json(junk).at("data").at("isliked"), false);

  for (const char* id : {"3", "99", "abc"}) {
    auto miss = Get(std::string("/tools/") + id);
    EXPECT_EQ(miss.status, 404) << id;
    EXPECT_EQ(miss.body, R"({"message":"Tool not found","data":null})");
  }
}

// The small reads that the like and bookmark replies use: any status, live
// bookmark rows rather than the stored counter.
TEST_F(Tools, CounterReads) {
  Seed();
  auto repo = repository::NewToolRepository(lorvane::testing::SharedDatabase());
  repository::ItemMarks marks(lorvane::testing::SharedDatabase(), kind::kTool);
  auto ctx = Context::Background();
  // An unlike that finds no like writes nothing and reads the stored count.
  EXPECT_EQ(*marks.Change(ctx, repository::Mark::Like, false, 99, "3"), 99);  // pending, still read
  EXPECT_EQ(*marks.Change(ctx, repository::Mark::Like, false, 99, "99"), 0);
  Exec("UPDATE tools SET collections = 7 WHERE resource_id = 4");
  EXPECT_EQ(*marks.CountBookmarks(ctx, "4"), 2);
  EXPECT_EQ(*marks.CountBookmarks(ctx, "99"), 0);
  EXPECT_TRUE(*repo->CheckUserLike(ctx, 2, "1"));
  EXPECT_FALSE(*repo->CheckUserLike(ctx, 1, "1"));
  EXPECT_TRUE(*repo->CheckUserCollect(ctx, 1, "1"));
  EXPECT_FALSE(*repo->CheckUserCollect(ctx, 2, "1"));
}

TEST_F(Tools, PageWideListsStayWithTheirTools) {
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'u1', 'u1', 'u1@x.io', 'h', 'user', NOW(), NOW()), (2, 'u2', 'u2', 'u2@x.io', 'h', 'user', NOW(), "
      "NOW())");
  // 30 tools; tool i has i % 4 tags, i % 3 images (inserted in reverse
  // order), and contributors when i is even: a mix of empty and full lists.
  for (int i = 1; i <= 30; ++i) {
    Tool(i, "Tool" + std::to_string(i), "C", "approved", "2026-03-01 00:00:" + std::to_string(10 + i), i, 0);
    for (int t = 0; t < i % 4; ++t) {
      Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (?, ?)",
           {i, "tag" + std::to_string(i) + "-" + std::to_string(t)});
    }
    for (int m = i % 3 - 1; m >= 0; --m) {
      Exec("INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (?, ?, ?)",
           {i, "/i/" + std::to_string(i) + "-" + std::to_string(m) + ".png", m});
    }
    if (i % 2 == 0) Exec("INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, 2), (?, 1)", {i, i});
  }
  auto rows = Json(Get("/tools/profile?page_size=30")).at("data").as_array();
  ASSERT_EQ(rows.size(), 30u);
  for (const auto& row : rows) {
    std::int64_t id = row.at("resourceId").as_int64();
    auto detail = Json(Get("/tools/" + std::to_string(id))).at("data");
    EXPECT_EQ(row.at("tags"), detail.at("tags")) << id;
    EXPECT_EQ(row.at("image"), detail.at("image")) << id;
    if (id % 4 == 0) {
      EXPECT_TRUE(row.at("tags").is_null()) << id;
    }
    if (id % 3 == 2) {
      EXPECT_EQ(row.at("image"), (boost::json::array{"/i/" + std::to_string(id) + "-0.png",
                                                     "/i/" + std::to_string(id) + "-1.png"}));
    }
    if (id % 2 == 0) {
      EXPECT_EQ(row.at("contributors"), (boost::json::array{"u1", "u2"})) << id;
    } else {
      EXPECT_TRUE(row.at("contributors").is_null()) << id;
    }
  }
}

// More tools on one page than a statement may have placeholders: the lists
// are read in chunks and every tool keeps its own.
TEST_F(Tools, PageLargerThanThePlaceholderLimitKeepsItsLists) {
  constexpr int kTools = 66000;
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'u1', 'u1', 'u1@x.io', 'h', 'user', NOW(), NOW())");
  Exec(
      "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
      "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) "
      "SELECT seq, 'tool', CONCAT('code', seq), '', '', '', 'C', 1, 'approved', 0, 0, "
      "'2026-01-01 00:00:00' + INTERVAL seq SECOND, NOW() FROM seq_1_to_66000");
  Exec("INSERT INTO tool_tags (tool_id, tag) SELECT seq, CONCAT('t', seq) FROM seq_1_to_66000");
  Exec(
      "INSERT INTO tool_images (tool_id, image_url, sort_order) SELECT seq, CONCAT('/i/', seq), 0 FROM "
      "seq_1_to_66000");
  Exec("INSERT INTO tool_contributors (tool_id, user_id) SELECT seq, 1 FROM seq_1_to_66000");

  for (const std::string target :
       {"/tools/profile?page_size=66000", "/tools/search?keyword=code&page_size=66000"}) {
    // A page this large takes seconds in a debug build.
    test::HttpConnection client(Port(), std::chrono::seconds(120));
    auto res = client.Send({.method = "GET", .target = target});
    ASSERT_EQ(res.status, 200) << target << " " << res.body.substr(0, 200);
    auto reply = Json(res);
    const auto& rows = reply.at("data").as_array();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTools)) << target;
    std::size_t wrong = 0;
    for (const auto& row : rows) {
      auto id = std::to_string(row.at("resourceId").as_int64());
      if (row.at("tags") != boost::json::array{"t" + id} ||
          row.at("image") != boost::json::array{"/i/" + id} ||
          row.at("contributors") != boost::json::array{"u1"}) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << target;
  }
}

// A server whose page budget holds two rows; pages of one row are small.
lorvane::testing::TestServer& TwoRowBudgetServer() {
  static lorvane::testing::TestServer server({.rows = 2, .small_rows = 1});
  return server;
}

// Waits until what holds; false when it still does not after ten seconds.
bool Eventually(const std::function<bool()>& what) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    if (what()) return true;
  }
  return what();
}

// Pages asking for more rows than the whole budget, and holding more, are
// answered in full, and give every row back.
TEST_F(Tools, PageLargerThanTheWholeBudgetIsAnsweredInFull) {
  Seed();
  auto& server = TwoRowBudgetServer();
  for (const std::string target : {"/tools/profile?page_size=10", "/tools/search?keyword=&page_size=3",
                                   "/tools/profile?page_size=9223372036854775807"}) {
    auto res = test::Fetch(server.Port(), {.target = target});
    ASSERT_EQ(res.status, 200) << target << " " << res.body;
    auto rows = Json(res).at("data").as_array();
    ASSERT_EQ(rows.size(), 3u) << target;  // Alpha, Beta and Delta
    EXPECT_EQ(rows[0].at("resourceName"), "Beta") << target;
    EXPECT_EQ(rows[2].at("tags"), (boost::json::array{"b", "a"})) << target;
    EXPECT_EQ(server.App().pageBudget->InUse(), 0) << target;
  }
}

// While the budget is taken, small pages still answer, a large page waits,
// and a waiting page whose client resets leaves the queue; once the budget
// is free again a waiting page is answered.
TEST_F(Tools, LargePagesWaitForTheBudgetAndLeaveWithTheirClient) {
  Seed();
  auto& server = TwoRowBudgetServer();
  auto& budget = *server.App().pageBudget;
  auto held = budget.Take(Context(), 2);
  ASSERT_TRUE(held);

  auto small = test::Fetch(server.Port(), {.target = "/tools/profile?page_size=1"});
  ASSERT_EQ(small.status, 200) << small.body;
  EXPECT_EQ(Json(small).at("data").as_array().size(), 1u);

  {
    test::HttpConnection gone(server.Port());
    gone.SendRaw("GET /tools/profile?page_size=50 HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
    gone.Reset();
    ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 0; }));
  }
  EXPECT_EQ(budget.InUse(), 2);

  test::HttpConnection patient(server.Port());
  patient.SendRaw("GET /tools/search?keyword=&page_size=50 HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(Eventually([&] { return budget.Waiting() == 1; }));
  *held = RowBudget::Permit();
  auto res = patient.ReadResponse();
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Json(res).at("data").as_array().size(), 3u);
  EXPECT_EQ(budget.InUse(), 0);
}

// Page sizes come from the client, yet the page-wide reads use only a handful
// of statement texts: the statements each connection keeps stay few.
TEST_F(Tools, ManyPageSizesPrepareFewStatements) {
  Exec(
      "INSERT INTO users (id, username, nickname, email, password, role, created_at, updated_at) VALUES "
      "(1, 'u1', 'u1', 'u1@x.io', 'h', 'user', NOW(), NOW())");
  Exec(
      "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
      "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) "
      "SELECT seq, 'tool', CONCAT('code', seq), '', '', '', 'C', 1, 'approved', 0, 0, "
      "'2026-01-01 00:00:00' + INTERVAL seq SECOND, NOW() FROM seq_1_to_200");
  auto& db = *lorvane::testing::SharedServer().App().db;
  int before = db.Stats().idle_statements;
  for (int size = 1; size <= 200; ++size) {
    ASSERT_EQ(Get("/tools/profile?page_size=" + std::to_string(size)).status, 200) << size;
    ASSERT_EQ(Get("/tools/search?keyword=code&page_size=" + std::to_string(size)).status, 200) << size;
  }
  auto stats = db.Stats();
  ASSERT_GT(stats.idle, 0);
  // Per connection: the list and search statements, and at most four chunk
  // sizes for each of the three kinds of list.
  EXPECT_LE(stats.idle_statements - before, 20 * stats.idle) << stats.idle << " idle connections";
}

}  // namespace
