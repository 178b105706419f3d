// Likes, bookmarks, views and comment threads over HTTP, for each kind of
// catalogue item: replies, counters and rows checked in the database, the
// toggles under concurrent identical requests, thread shapes and paging.

#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <set>
#include <thread>

#include "support/test_app.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using lorvane::testing::Json;

namespace {

// What differs between the kinds, as the clients see it.
struct Kind {
  // Kind word stored in the resource_type column of likes, collections and comments, and used as
  // the test-name suffix; Rows and the Comment helper filter or write by it.
  std::string word;         // kind word in the shared tables
  std::string base;         // path of an item, without its id
  std::string table, key;   // item table and key column
  std::string likeCount;    // count key of a like reply
  std::string collectPath;  // last path word of a bookmark
  std::string viewPath;     // last path word of a view
  bool liveCollections;     // a bookmark reply counts rows, not the stored counter
  // Page size when the query gives no limit; Paging expects ids 1 through this value for an empty
  // query.
  std::int64_t defaultLimit;
  bool cursorByLeadingDigits;      // "5abc" skips 5 (else: the number rule, 0)
  std::string addNickname;         // author name in the record of a new comment
  std::string replyNickname;       // ... of a new reply
  std::set<std::string> listed;    // keys of a listed comment
  std::set<std::string> replied;   // keys of a listed reply
  std::set<std::string> added;     // keys of a new comment's record
  std::set<std::string> newReply;  // keys of a new reply's record
  std::string deleteBody;          // whole body of a comment delete
  std::string deleteReplyBody;     // ... of a reply delete; "{id}" is the path's id
  // Key of the liked flag in a comment-like reply; CommentLikeToggles builds the whole expected
  // body around it.
  std::string commentLikeFlag;
  std::string likeFailure, collectFailure;  // wraps of a failed insert
  // FailedWritesCarryTheirWrap checks that the comment-like failure message starts with this text;
  // when it is empty, the message must not contain "failed to" anywhere.
  std::string commentLikeFailure;           // "" when the database's text is shown as it is
};

// Tools count bookmark rows in their replies, read a cursor such as "5abc" as 5, and return 20
// comments per page by default.
const Kind kTool{
    .word = "tool",
    .base = "/tools/",
    .table = "tools",
    .key = "resource_id",
    .likeCount = "likes",
    .collectPath = "collections",
    .viewPath = "views",
    .liveCollections = true,
    .defaultLimit = 20,
    .cursorByLeadingDigits = true,
    .addNickname = "Ally",
    .replyNickname = "Ally",
    .listed = {"comment_Id", "nickname", "avatar", "avater", "comment", "commentDate", "love_count",
               "reply_total", "replies"},
    .replied = {"comment_Id", "nickname", "avatar", "avater", "comment", "commentDate", "love_count",
                "isreply", "reply_id"},
    .added = {"id", "commentId", "userId", "nickname", "username", "avatar", "avater", "content", "comment",
              "createdAt", "commentDate", "likes", "love_count", "isLiked", "reply_total", "replies"},
    .newReply = {"comment_Id", "nickname", "avatar", "avater", "comment", "commentDate", "love_count",
                 "isreply", "reply_id"},
    .deleteBody = R"({"data":{},"message":"success"})",
    .deleteReplyBody = R"({"data":{},"message":"success"})",
    .commentLikeFlag = "isliked",
    .likeFailure = "failed to add like: ",
    .collectFailure = "failed to collect tool: ",
    .commentLikeFailure = "",
};

// Courses post views to a singular "view" path and show the stored bookmark counter. Deleting a
// reply returns the path's id as text.
const Kind kCourse{
    .word = "course",
    .base = "/course/",
    .table = "courses",
    .key = "course_id",
    .likeCount = "likes",
    .collectPath = "collections",
    .viewPath = "view",
    .liveCollections = false,
    .defaultLimit = 20,
    .cursorByLeadingDigits = false,
    .addNickname = "alice",
    .replyNickname = "alice",
    .listed = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "reply_total",
               "replies", "userId"},
    .replied = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "isreply",
                "reply_id"},
    .added = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "reply_total",
              "replies"},
    .newReply = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "isreply",
                 "reply_id"},
    .deleteBody = R"({"data":{"message":"Comment deleted successfully"},"message":"success"})",
    .deleteReplyBody = R"({"data":{"commentId":"{id}"},"message":"success"})",
    .commentLikeFlag = "isliked",
    .likeFailure = "failed to like course: ",
    .collectFailure = "failed to collect course: ",
    .commentLikeFailure = "failed to like comment: ",
};

// Projects return 10 comments per page, name the like count "likecounts" and use "collected" for
// bookmarks. A new comment shows alice's nickname, while a new reply shows her username.
const Kind kProject{
    .word = "project",
    .base = "/projects/",
    .table = "projects",
    .key = "project_id",
    .likeCount = "likecounts",
    .collectPath = "collected",
    .viewPath = "view",
    .liveCollections = true,
    .defaultLimit = 10,
    .cursorByLeadingDigits = false,
    .addNickname = "Ally",
    .replyNickname = "alice",
    .listed = {"comment_Id", "nickname", "avatar", "avater", "comment", "commentDate", "love_count",
               "reply_total", "replies", "userId"},
    .replied = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "isreply",
                "reply_id"},
    .added = {"id", "commentId", "comment_Id", "userId", "user_id", "nickname", "username", "avatar",
              "avater", "content", "comment", "createdAt", "commentDate", "likes", "love_count", "isLiked",
              "reply_total", "replies"},
    .newReply = {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "isreply",
                 "reply_id"},
    .deleteBody = R"({"message":"Comment deleted successfully"})",
    .deleteReplyBody = R"({"data":{},"message":"success"})",
    .commentLikeFlag = "isLiked",
    .likeFailure = "failed to like project: ",
    .collectFailure = "failed to collect project: ",
    .commentLikeFailure = "",
};

// gtest calls this overload when it prints a parameter in a failure message, so a failure shows
// "tool" rather than raw struct bytes.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.word; }

// Gives each instance a readable suffix, e.g. Kinds/Interactions.Views/course.
std::string KindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.word; }

// Replaces only the first match and returns the text unchanged if there is none; e.g. with "{id}"
// and "3", the course delete-reply body becomes {"data":{"commentId":"3"},...}.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Compared as sets, so key order does not matter; as_object throws if the value is not a JSON
// object.
std::set<std::string> Keys(const boost::json::value& v) {
  std::set<std::string> keys;
  for (const auto& kv : v.as_object()) keys.emplace(kv.key());
  return keys;
}

// Each TEST_P runs once per Kind. SetUp gives every test users 1 (alice) and 2 (bob) and an
// approved item 7, which the helpers below target by default.
class Interactions : public lorvane::testing::AppTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    // The base setup comes first, because the Db() and token helpers below need the app and its
    // database ready.
    AppTest::SetUp();
    // alice has a nickname and an avatar; bob has neither (NULLs).
    Exec(
        "INSERT INTO users (id, username, nickname, email, password, role, avatar) VALUES "
        "(1, 'alice', 'Ally', 'a@x.io', 'h', 'user', '/a.png'), (2, 'bob', NULL, 'b@x.io', 'h', 'user', "
        "NULL)");
    // Item 7 is the default target of Path, Counter and Rows.
    Item(7, "approved");
    // The tokens are signed with the test secret so the server accepts them; their user ids 1 and
    // 2 match the rows inserted above.
    jwt::TokenSigner signer(lorvane::testing::kTestSecret);
    alice_ = Bearer(*signer.Generate(1, "alice", "user"));
    bob_ = Bearer(*signer.Generate(2, "bob", "user"));
  }

  const Kind& K() const { return GetParam(); }

  // ASSERT_TRUE inside this void helper returns from the helper only; the calling test keeps going
  // after the failure is recorded.
  void Exec(const std::string& sql, const db::Params& params = {}) {
    auto r = Db().Exec(Context::Background(), sql, params);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  // Returns -1 when there is no row or the scan fails. Because a failure is also recorded, a
  // missing value shows up as -1 in the caller's comparison.
  std::int64_t Scalar(const std::string& sql, const db::Params& params = {}) {
    auto row = Db().QueryRow(Context::Background(), sql, params);
    EXPECT_TRUE(row && *row) << sql;
    std::int64_t v = -1;
    if (row && *row) {
      EXPECT_TRUE((*row)->Scan(v));
    }
    return v;
  }
  // The tools table needs a name and a submitter, so it gets its own statement; other kinds only
  // get their key and status.
  void Item(int id, const std::string& status) {
    if (K().word == "tool") {
      Exec("INSERT INTO tools (resource_id, resource_name, submitter_id, status) VALUES (?, 'T', 1, ?)",
           {id, status});
    } else {
      Exec("INSERT INTO " + K().table + " (" + K().key + ", status) VALUES (?, ?)", {id, status});
    }
  }
  // Reads one column of the item row; e.g. for tools, Counter("loves") runs SELECT loves FROM
  // tools WHERE resource_id = 7.
  std::int64_t Counter(const std::string& column, int id = 7) {
    return Scalar("SELECT " + column + " FROM " + K().table + " WHERE " + K().key + " = ?", {id});
  }
  // Counts one user's rows on item 7 of the current kind. The user defaults to alice (1).
  std::int64_t Rows(const std::string& table, std::int64_t user = 1) {
    return Scalar(
        "SELECT COUNT(*) FROM " + table + " WHERE user_id = ? AND resource_type = ? AND resource_id = 7",
        {user, K().word});
  }
  // A comment row with a fixed time, so tests control the order.
  void Comment(int id, std::optional<int> parent, int user, const std::string& created,
               const std::string& item = "7", const std::string& kind = "") {
    // Content is "c" plus the id (comment 12 holds "c12"). An empty kind means the current kind,
    // and created_at doubles as updated_at.
    Exec(
        "INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, "
        "created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, kind.empty() ? K().word : kind, item, parent, user, "c" + std::to_string(id), created, created});
  }
  // Builds the item route, e.g. for courses Path("/like") gives "/course/7/like" and Path("/like",
  // "8") gives "/course/8/like".
  std::string Path(const std::string& rest, const std::string& item = "7") { return K().base + item + rest; }
  // Returns the data member as it stands, which is null for an empty page rather than an empty
  // array.
  boost::json::value Page(const std::string& query = "") {
    auto res = Get(Path("/comments") + query);
    EXPECT_EQ(res.status, 200) << query << " " << res.body;
    return Json(res).at("data");
  }
  // A null page becomes an empty vector, which is how the {} cases in Paging match.
  std::vector<std::int64_t> PageIDs(const std::string& query) {
    std::vector<std::int64_t> ids;
    auto data = Page(query);
    if (data.is_null()) return ids;
    for (const auto& c : data.as_array()) ids.push_back(c.at("comment_Id").as_int64());
    return ids;
  }
  // Reads the stored column, not a count of reply rows; tests that insert replies directly leave
  // it at 0.
  std::int64_t ReplyTotal(int id) {
    return Scalar("SELECT reply_total FROM comments WHERE comment_id = ?", {id});
  }

  // Each list holds a single Authorization header; tests that also set Content-Type take alice_[0]
  // alone.
  test::HeaderList alice_, bob_;
};

// Each mark is sent twice in each direction: a repeated POST still leaves one row and a counter of
// 1, and a repeated DELETE leaves 0 of each.
TEST_P(Interactions, LikeAndCollectTwiceEach) {
  const auto& k = K();
  struct Step {
    std::string method, path, body;
    std::string table, counter;
    std::int64_t rows;
  };
  // Bodies are compared as whole text, so key order matters; only the like count key differs
  // between kinds.
  const std::string like = R"({"data":{"isliked":true,")" + k.likeCount + R"(":1},"message":"success"})";
  const std::string unlike = R"({"data":{"isliked":false,")" + k.likeCount + R"(":0},"message":"success"})";
  const std::string collect = R"({"data":{"collections":1,"iscollected":true},"message":"success"})";
  const std::string uncollect = R"({"data":{"collections":0,"iscollected":false},"message":"success"})";
  // The likes table is paired with the item's "loves" column, and the collections table with the
  // item's "collections" column.
  const Step steps[] = {
      {"POST", "/like", like, "likes", "loves", 1},
      {"POST", "/like", like, "likes", "loves", 1},
      {"DELETE", "/like", unlike, "likes", "loves", 0},
      {"DELETE", "/like", unlike, "likes", "loves", 0},
      {"POST", "/" + k.collectPath, collect, "collections", "collections", 1},
      {"POST", "/" + k.collectPath, collect, "collections", "collections", 1},
      {"DELETE", "/" + k.collectPath, uncollect, "collections", "collections", 0},
      {"DELETE", "/" + k.collectPath, uncollect, "collections", "collections", 0},
  };
  for (const auto& s : steps) {
    auto res = Send(s.method, Path(s.path), {}, alice_);
    EXPECT_EQ(res.status, 200) << s.method << s.path;
    EXPECT_EQ(res.body, s.body) << s.method << s.path;
    EXPECT_EQ(Rows(s.table), s.rows) << s.method << s.path;
    EXPECT_EQ(Counter(s.counter), s.rows) << s.method << s.path;
  }

  // A removed mark never takes its counter below 0.
  Exec("INSERT INTO likes (user_id, resource_type, resource_id) VALUES (1, ?, 7)", {k.word});
  // The like row was inserted directly, so "loves" is still 0. The delete removes the row, and the
  // counter stays at 0 rather than going to -1.
  EXPECT_EQ(Send("DELETE", Path("/like"), {}, alice_).body, unlike);
  EXPECT_EQ(Rows("likes"), 0);
  EXPECT_EQ(Counter("loves"), 0);

  // Without a token nothing is written.
  for (const std::string method : {"POST", "DELETE"}) {
    EXPECT_EQ(Send(method, Path("/like")).status, 401);
    EXPECT_EQ(Send(method, Path("/" + k.collectPath)).status, 401);
  }
  // The earlier steps left both tables empty, so a sum of 0 shows that the 401 requests wrote no
  // row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM likes") + Scalar("SELECT COUNT(*) FROM collections"), 0);
}

// The bookmark replies of tools and projects count the rows; the course's
// shows its stored counter.
TEST_P(Interactions, CollectReplyCount) {
  const auto& k = K();
  // The stored counter starts at 40, and bob's row is inserted without touching it. After alice's
  // bookmark there are 2 rows and a counter of 41.
  Exec("UPDATE " + k.table + " SET collections = 40 WHERE " + k.key + " = 7");
  Exec("INSERT INTO collections (user_id, resource_type, resource_id) VALUES (2, ?, 7)", {k.word});
  auto res = Json(Send("POST", Path("/" + k.collectPath), {}, alice_));
  // Tools and projects report the 2 rows; courses report 41.
  EXPECT_EQ(res.at("data").at("collections"), k.liveCollections ? 2 : 41);
  // The stored counter rises by one for every kind, whatever the reply shows.
  EXPECT_EQ(Counter("collections"), 41);
}

// The cases run in order, so the two DELETE cases start from the row each POST case left behind.
TEST_P(Interactions, ConcurrentIdenticalMarks) {
  const auto& k = K();
  // 16 requests at once of one user on one item, for each mark and way.
  struct Case {
    std::string method, path, table, counter;
    std::int64_t after;
  };
  const Case cases[] = {
      {"POST", "/like", "likes", "loves", 1},
      {"POST", "/" + k.collectPath, "collections", "collections", 1},
      {"DELETE", "/like", "likes", "loves", 0},
      {"DELETE", "/" + k.collectPath, "collections", "collections", 0},
  };
  for (const auto& c : cases) {
    // The vector is sized before the threads start, so each thread writes its own element and
    // nothing reallocates.
    std::vector<test::HttpResponse> replies(16);
    std::vector<std::thread> threads;
    for (auto& reply : replies) {
      // Only the port is copied; c, replies and the headers are taken by reference and stay alive
      // because every thread is joined below.
      threads.emplace_back([&, port = Port()] {
        try {
          reply = test::Fetch(port, {.method = c.method, .target = Path(c.path), .headers = alice_});
        } catch (const std::exception& e) {
          // The exception text goes into the body so that the status assertion below prints it.
          reply.body = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& reply : replies) {
      ASSERT_EQ(reply.status, 200) << c.method << c.path << " " << reply.body;
      auto data = Json(reply).at("data");
      // Bookmark replies carry "collections"; like replies carry the kind's like count key.
      auto count = data.as_object().contains("collections") ? data.at("collections") : data.at(k.likeCount);
      EXPECT_EQ(count, c.after) << c.method << c.path << " " << reply.body;
    }
    // Sixteen identical POSTs must leave exactly one row and a count of 1, and sixteen DELETEs
    // must leave none.
    EXPECT_EQ(Rows(c.table), c.after) << c.method << c.path;
    EXPECT_EQ(Counter(c.counter), c.after) << c.method << c.path;
  }
}

TEST_P(Interactions, Views) {
  const auto& k = K();
  for (int expected : {1, 2}) {
    // No token is sent; each POST returns the new stored count, 1 and then 2.
    auto res = Send("POST", Path("/" + k.viewPath));
    EXPECT_EQ(res.body, R"({"data":{"views":)" + std::to_string(expected) + R"(},"message":"success"})");
  }
  EXPECT_EQ(Counter("views"), 2);
  // A pending item is counted too; only the tool reply, read from the public
  // detail, then shows 0.
  Item(8, "pending");
  // Item 8 is pending; its stored counter still rises to 1.
  auto res = Json(Send("POST", Path("/" + k.viewPath, "8")));
  EXPECT_EQ(res.at("data").at("views"), k.word == "tool" ? 0 : 1);
  EXPECT_EQ(Counter("views", 8), 1);
}

TEST_P(Interactions, ThreadShapesAndOrder) {
  const auto& k = K();
  // Two comments at the same second (ids break the tie, newest id first);
  // replies at the same second keep their ids' order.
  Comment(1, std::nullopt, 1, "2026-01-01 10:00:00");
  // Comments 2 and 3 share a second, so the higher id, 3, is listed first.
  Comment(2, std::nullopt, 2, "2026-01-02 10:00:00");
  Comment(3, std::nullopt, 1, "2026-01-02 10:00:00");
  // Replies 12 and 11 share a second and are listed 11 then 12; reply 10 is the latest and comes
  // last, so replies run oldest first.
  Comment(12, 1, 2, "2026-01-03 09:00:00");
  Comment(11, 1, 1, "2026-01-03 09:00:00");
  Comment(10, 1, 2, "2026-01-04 09:00:00");
  // Reply 13 is the oldest, but it is soft-deleted below, so the list shows three replies.
  Comment(13, 1, 1, "2026-01-02 09:00:00");
  Exec("UPDATE comments SET deleted_at = NOW() WHERE comment_id = 13");
  // These stored values must appear unchanged in the list, even though comment 1 has only three
  // live replies.
  Exec("UPDATE comments SET reply_total = 9, love_count = 4 WHERE comment_id = 1");
  // Elsewhere: another item, another kind, a deleted comment.
  Comment(20, std::nullopt, 1, "2026-01-05 10:00:00", "8");
  // The comment is on the same item id but under the other kind: tools use "course", and the other
  // kinds use "tool".
  Comment(21, std::nullopt, 1, "2026-01-05 10:00:00", "7", k.word == "tool" ? "course" : "tool");
  Comment(22, std::nullopt, 1, "2026-01-05 10:00:00");
  Exec("UPDATE comments SET deleted_at = NOW() WHERE comment_id = 22");

  auto data = Page();
  ASSERT_TRUE(data.is_array());
  const auto& list = data.as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("comment_Id"), 3);
  EXPECT_EQ(list[1].at("comment_Id"), 2);
  EXPECT_EQ(list[2].at("comment_Id"), 1);
  // Every top-level entry carries exactly the kind's listed keys.
  for (const auto& c : list) EXPECT_EQ(Keys(c), k.listed);

  // Comment 1 is the oldest, so it is last on the page.
  const auto& first = list[2].as_object();
  EXPECT_EQ(first.at("nickname"), "Ally");
  EXPECT_EQ(first.at("avater"), "/a.png");
  EXPECT_EQ(first.at("comment"), "c1");
  EXPECT_EQ(first.at("commentDate"), "2026-01-01 10:00:00");
  EXPECT_EQ(first.at("love_count"), 4);
  EXPECT_EQ(first.at("reply_total"), 9);  // stored, not counted
  if (first.contains("userId")) {
    EXPECT_EQ(first.at("userId"), 1);
  }
  const auto& replies = first.at("replies").as_array();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].at("comment_Id"), 11);
  EXPECT_EQ(replies[1].at("comment_Id"), 12);
  EXPECT_EQ(replies[2].at("comment_Id"), 10);
  for (const auto& r : replies) {
    EXPECT_EQ(Keys(r), k.replied);
    EXPECT_EQ(r.at("isreply"), true);
    EXPECT_EQ(r.at("reply_id"), 1);  // an integer in the list
  }
  // bob has no nickname and no avatar.
  EXPECT_EQ(replies[1].at("nickname"), "bob");
  // bob has a NULL nickname and a NULL avatar, so the nickname falls back to his username and the
  // avatar becomes an empty string.
  EXPECT_EQ(replies[1].at("avater"), "");
  // A comment without replies has null replies, not an empty array.
  EXPECT_TRUE(list[0].at("replies").is_null());

  // Nothing on the page: null.
  EXPECT_TRUE(Page("?cursor=3").is_null());
  // An unknown item returns success with null data, not 404.
  EXPECT_EQ(Get(Path("/comments", "99")).body, R"({"data":null,"message":"success"})");
}

TEST_P(Interactions, Paging) {
  const auto& k = K();
  // 25 comments; id i is the i-th newest.
  for (int i = 1; i <= 25; ++i) {
    // The seconds are 50 - i, so id 1 is at :49 and id 25 at :25; a higher id is older.
    Comment(i, std::nullopt, 1, "2026-02-01 00:00:" + std::to_string(60 - i - 10));
  }
  auto ids = [](int from, int to) {
    std::vector<std::int64_t> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  // The leading-digit rule reads "5abc" as 5; the other kinds read it as 0 and start at the first
  // comment.
  const int skippedBy5abc = k.cursorByLeadingDigits ? 5 : 0;
  struct Case {
    std::string query;
    std::vector<std::int64_t> ids;
  };
  // The cursor counts comments to skip; e.g. cursor=4 with limit=3 returns ids 5 to 7. An empty or
  // non-numeric limit yields a null page.
  const Case cases[] = {
      {"", ids(1, static_cast<int>(k.defaultLimit))},
      {"?limit=3", ids(1, 3)},
      {"?limit=3&cursor=4", ids(5, 7)},
      {"?limit=3&cursor=5abc", ids(1 + skippedBy5abc, 3 + skippedBy5abc)},
      {"?limit=3&cursor=abc", ids(1, 3)},
      {"?limit=3&cursor=", ids(1, 3)},
      {"?limit=", {}},
      {"?limit=x", {}},
      {"?limit=100&cursor=20", ids(21, 25)},
      {"?cursor=25", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PageIDs(c.query), c.ids) << c.query;
  if (k.cursorByLeadingDigits) {
    // The percent-encoded cursor is " +3x"; the leading-digit rule still reads 3, so ids 4 and 5
    // follow.
    EXPECT_EQ(PageIDs("?limit=2&cursor=%20%2B3x"), ids(4, 5));
  }
}

TEST_P(Interactions, AddAndReplyRecords) {
  const auto& k = K();
  // The content contains markup, to show it is stored raw and only escaped in the JSON text.
  auto added = PostJson(Path("/comments"), R"({"content":"hello <b>"})", alice_);
  ASSERT_EQ(added.status, 200) << added.body;
  auto rec = Json(added).at("data");
  EXPECT_EQ(Keys(rec), k.added);
  // The table was empty before this request, so the largest id is the new comment's.
  auto id = Scalar("SELECT MAX(comment_id) FROM comments");
  // Each kind names the id with a different subset of these keys; whichever keys are present must
  // hold the same id.
  for (const char* key : {"id", "commentId", "comment_Id"}) {
    if (rec.as_object().contains(key)) {
      EXPECT_EQ(rec.at(key), id) << key;
    }
  }
  EXPECT_EQ(rec.at("nickname"), boost::json::value(k.addNickname));
  EXPECT_EQ(rec.at("avater"), "/a.png");
  EXPECT_EQ(rec.at("comment"), "hello <b>");
  EXPECT_EQ(rec.at("replies"), boost::json::array{});
  // Nineteen characters is the length of a "YYYY-MM-DD HH:MM:SS" timestamp.
  EXPECT_EQ(rec.at("commentDate").as_string().size(), 19u);
  // The raw body escapes < and >, while the parsed value above and the stored row keep them as
  // written.
  EXPECT_NE(added.body.find(R"(hello \u003cb\u003e)"), std::string::npos);
  EXPECT_EQ(
      Scalar("SELECT COUNT(*) FROM comments WHERE resource_type = ? AND resource_id = 7 AND user_id = 1 "
             "AND parent_id IS NULL AND content = 'hello <b>'",
             {k.word}),
      1);

  // A form body works as well; the reply names its parent by the path's text.
  auto replied = Send("POST", Path("/comments/" + std::to_string(id) + "/reply"), "content=re%3A+hi",
                      {{"Content-Type", "application/x-www-form-urlencoded"}, alice_[0]});
  ASSERT_EQ(replied.status, 200) << replied.body;
  auto reply = Json(replied).at("data");
  EXPECT_EQ(Keys(reply), k.newReply);
  // The new reply's reply_id is the path's text, unlike the integer shown in the list.
  EXPECT_EQ(reply.at("reply_id"), boost::json::value(std::to_string(id)));  // text here
  EXPECT_EQ(reply.at("nickname"), boost::json::value(k.replyNickname));
  EXPECT_EQ(reply.at("comment"), "re: hi");
  // The reply takes the next id after the comment.
  EXPECT_EQ(reply.at("comment_Id"), id + 1);
  // Adding a reply raises the parent's stored reply_total.
  EXPECT_EQ(ReplyTotal(static_cast<int>(id)), 1);

  // Listed: the new comment first, the reply last under it.
  Comment(50, std::nullopt, 2, "2000-01-01 00:00:00");
  // Comment 50 is dated 2000, so the new comment is newest and leads the page.
  auto list = Page();
  EXPECT_EQ(list.at(0).at("comment_Id"), id);
  EXPECT_EQ(list.at(0).at("replies").at(0).at("comment"), "re: hi");

  // A reply to an id that names no comment is refused and stores nothing
  // (misuse_test has the other parents a reply may not have).
  auto orphan = PostJson(Path("/comments/999/reply"), R"({"content":"lost"})", bob_);
  // A 404 here means the path's id named no comment, and the next two checks show nothing was
  // written.
  EXPECT_EQ(orphan.status, 404) << orphan.body;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comments WHERE parent_id = 999"), 0);
  // Only the new comment and comment 50 are top-level; the refused reply added nothing.
  EXPECT_EQ(Page().as_array().size(), 2u);
}

TEST_P(Interactions, EmptyContentIsRefusedAndWritesNothing) {
  // Comment 1 exists so that the reply cases fail on their content, not on a missing parent.
  Comment(1, std::nullopt, 1, "2026-01-01 10:00:00");
  struct Case {
    std::string path, contentType, body;
  };
  // The cases cover an empty string, a wrong key, a non-string value, an empty body and an empty
  // form field.
  const Case cases[] = {
      {"/comments", "application/json", R"({"content":""})"},
      {"/comments", "application/json", R"({"comment":"x"})"},
      {"/comments", "application/json", R"({"content":5})"},
      {"/comments", "application/json", ""},
      {"/comments", "application/x-www-form-urlencoded", "content="},
      {"/comments/1/reply", "application/json", R"({"content":""})"},
      {"/comments/1/reply", "application/x-www-form-urlencoded", ""},
  };
  for (const auto& c : cases) {
    // Only alice's auth header is taken, so that each case can set its own Content-Type.
    auto res = Send("POST", Path(c.path), c.body, {{"Content-Type", c.contentType}, alice_[0]});
    EXPECT_EQ(res.status, 400) << c.path << " " << c.body;
    EXPECT_EQ(res.body, R"({"message":"Invalid request data","data":null})");
  }
  // The only remaining row is the seeded comment, and its reply_total stays at 0.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comments"), 1);
  EXPECT_EQ(ReplyTotal(1), 0);
}

TEST_P(Interactions, DeleteComment) {
  const auto& k = K();
  Comment(1, std::nullopt, 1, "2026-01-01 10:00:00");
  // A reply by bob under alice's comment.
  Comment(2, 1, 2, "2026-01-01 11:00:00");
  const std::string live = "SELECT COUNT(*) FROM comments WHERE deleted_at IS NULL";

  // Someone else's comment, an unknown id, the right id on another item.
  for (const std::string path : {"/comments/1", "/comments/99"}) {
    // A delete that matches nothing still returns the kind's success body; the live count below
    // shows that nothing changed.
    auto res = Send("DELETE", Path(path), {}, bob_);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, k.deleteBody);
  }
  // The right id on item 8 matches nothing either.
  EXPECT_EQ(Send("DELETE", Path("/comments/1", "8"), {}, alice_).body, k.deleteBody);
  EXPECT_EQ(Scalar(live), 2);

  // The author's: the comment and with it its replies leave the list; the
  // reply rows stay live.
  EXPECT_EQ(Send("DELETE", Path("/comments/1"), {}, alice_).body, k.deleteBody);
  // Only comment 1 is marked deleted; reply 2 stays live but no longer appears in the list.
  EXPECT_EQ(Scalar(live), 1);
  EXPECT_TRUE(Page().is_null());
  // Deleting the same comment again returns the same success body.
  EXPECT_EQ(Send("DELETE", Path("/comments/1"), {}, alice_).body, k.deleteBody);
  // Without a token the request is refused before any lookup.
  EXPECT_EQ(Send("DELETE", Path("/comments/1")).status, 401);
}

TEST_P(Interactions, DeleteReplyThroughEitherRoute) {
  const auto& k = K();
  Comment(1, std::nullopt, 1, "2026-01-01 10:00:00");
  for (int i = 0; i < 3; ++i) {
    // The table held only comment 1, so these replies get ids 2, 3 and 4.
    auto res = PostJson(Path("/comments/1/reply"), R"({"content":"r"})", bob_);
    ASSERT_EQ(res.status, 200) << res.body;
  }
  ASSERT_EQ(ReplyTotal(1), 3);  // replies 2, 3 and 4, all bob's
  // Every call expects 200 and the kind's body, whether or not anything was deleted; ReplyTotal
  // shows the effect.
  auto deleteReply = [&](const std::string& id, const test::HeaderList& who) {
    auto res = Send("DELETE", Path("/comments/" + id + "/reply"), {}, who);
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, Replace(k.deleteReplyBody, "{id}", id));
  };

  deleteReply("2", alice_);  // not hers
  EXPECT_EQ(ReplyTotal(1), 3);
  deleteReply("2", bob_);
  EXPECT_EQ(ReplyTotal(1), 2);
  deleteReply("2", bob_);  // already deleted
  EXPECT_EQ(ReplyTotal(1), 2);
  // Deleting a reply through the comment route does not lower the parent's reply_total.
  EXPECT_EQ(Send("DELETE", Path("/comments/3"), {}, bob_).body, k.deleteBody);  // the comment route
  EXPECT_EQ(ReplyTotal(1), 2);
  deleteReply("3", bob_);  // deleted through the other route already
  EXPECT_EQ(ReplyTotal(1), 2);
  // The reply route still removes the top-level comment itself, which the live count below
  // reflects.
  deleteReply("1", alice_);  // a top-level comment: no parent to lower
  EXPECT_EQ(ReplyTotal(1), 2);
  // Comments 1, 2 and 3 are now deleted, so only reply 4 stays live.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comments WHERE deleted_at IS NULL"), 1);  // reply 4

  // Never below 0.
  Comment(5, std::nullopt, 1, "2026-01-01 10:00:00");
  // Reply 6 is inserted directly, so its parent's reply_total is already 0 before the delete.
  Comment(6, 5, 1, "2026-01-01 10:00:00");
  deleteReply("6", alice_);
  EXPECT_EQ(ReplyTotal(5), 0);
}

TEST_P(Interactions, CommentLikeToggles) {
  const auto& k = K();
  Comment(1, std::nullopt, 1, "2026-01-01 10:00:00");
  const std::string likes = "SELECT COUNT(*) FROM comment_likes WHERE comment_id = 1";
  struct Step {
    const test::HeaderList* who;
    bool liked;
    int count;
  };
  // Each POST toggles the caller's like: alice on (1), bob on (2), alice off (1), alice on (2),
  // bob off (1).
  const Step steps[] = {
      {&alice_, true, 1}, {&bob_, true, 2}, {&alice_, false, 1}, {&alice_, true, 2}, {&bob_, false, 1}};
  for (const auto& s : steps) {
    auto res = Send("POST", Path("/comments/1/like"), {}, *s.who);
    EXPECT_EQ(res.body, R"({"data":{")" + k.commentLikeFlag + R"(":)" + (s.liked ? "true" : "false") +
                            R"(,"likes":)" + std::to_string(s.count) + R"(},"message":"success"})");
    EXPECT_EQ(Scalar(likes), s.count);
    // The stored love_count follows the row count after every toggle.
    EXPECT_EQ(Scalar("SELECT love_count FROM comments WHERE comment_id = 1"), s.count);
  }
  // An id that names no comment stores the like and shows 0.
  EXPECT_EQ(Json(Send("POST", Path("/comments/77/like"), {}, alice_)).at("data").at("likes"), 0);
  // A like on comment 77 still stores a row.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comment_likes WHERE comment_id = 77"), 1);
  // An even number of concurrent toggles by one user leaves the like off.
  std::vector<std::thread> threads;
  // bob's like is off at this point, and alice's is on, giving a count of 1.
  std::vector<int> statuses(16);
  for (auto& status : statuses) {
    threads.emplace_back([&, port = Port()] {
      try {
        status =
            test::Fetch(port, {.method = "POST", .target = Path("/comments/1/like"), .headers = bob_}).status;
      } catch (const std::exception&) {
        // A failed request records -1 so that the status check below fails for it.
        status = -1;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  // After sixteen toggles bob is off again, so only alice's like remains.
  EXPECT_EQ(Scalar(likes), 1);
  EXPECT_EQ(Scalar("SELECT love_count FROM comments WHERE comment_id = 1"), 1);
}

// Writes the database refuses (a trigger stands in for any failure): each
// fails with its kind's wrap and leaves nothing behind.
TEST_P(Interactions, FailedWritesCarryTheirWrap) {
  const auto& k = K();
  // Comment 1 is bob's, so alice's reply and comment-like have a parent that exists.
  Comment(1, std::nullopt, 2, "2026-01-01 10:00:00");
  const char* tables[] = {"likes", "collections", "comments", "comment_likes"};
  for (const char* table : tables) {
    // SQLSTATE 45000 makes MySQL reject every insert on the table with the message 'refused'.
    Exec(std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
         " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
  }
  struct Case {
    std::string method, path, prefix;
  };
  const Case cases[] = {
      {"POST", "/like", k.likeFailure},
      {"POST", "/" + k.collectPath, k.collectFailure},
      {"POST", "/comments", "failed to add comment: "},
      {"POST", "/comments/1/reply", "failed to add reply: "},
  };
  for (const auto& c : cases) {
    // Every case sends the same JSON body with content, so the comment routes pass validation and
    // reach the insert.
    auto res =
        Send(c.method, Path(c.path), R"({"content":"c"})", {{"Content-Type", "application/json"}, alice_[0]});
    EXPECT_EQ(res.status, 500) << c.path;
    // rfind with position 0 tests whether the body starts with the message key, the kind's wrap
    // and the database text.
    EXPECT_EQ(res.body.rfind(R"({"message":")" + c.prefix + "refused", 0), 0u) << res.body;
  }
  auto res = Send("POST", Path("/comments/1/like"), {}, alice_);
  EXPECT_EQ(res.status, 500);
  std::string message(Json(res).at("message").as_string());
  EXPECT_EQ(message.rfind(k.commentLikeFailure, 0), 0u) << message;
  // An empty commentLikeFailure means the database text is returned with no wrap; otherwise the
  // wrap starts the message.
  EXPECT_EQ(message.find("failed to"), k.commentLikeFailure.empty() ? std::string::npos : 0u) << message;
  for (const char* table : tables) Exec(std::string("DROP TRIGGER refuse_") + table);
  for (const char* table : {"likes", "collections", "comment_likes"}) {
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  // Only the seeded comment remains, with no reply counted on it.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comments"), 1);
  EXPECT_EQ(ReplyTotal(1), 0);
  // The failed like and bookmark left their item counters at 0.
  EXPECT_EQ(Counter("loves"), 0);
  EXPECT_EQ(Counter("collections"), 0);
}

// Every TEST_P of Interactions runs once for each of the three kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, Interactions, ::testing::Values(kTool, kCourse, kProject), KindName);

// A subclass so that the tests below are instantiated with kTool alone.
class ToolInteractions : public Interactions {};

// The tool handlers read a kind word from the query or the body; the rows
// carry "tool" all the same.
TEST_P(ToolInteractions, KindWordIsNotConsulted) {
  const std::string form = "application/x-www-form-urlencoded";
  // A different resourceType in the query, the JSON body or the form never changes the rows; a
  // body that is not JSON is still accepted.
  EXPECT_EQ(Send("POST", "/tools/7/collections?resourceType=course", {}, alice_).status, 200);
  EXPECT_EQ(Rows("collections"), 1);
  EXPECT_EQ(Send("DELETE", "/tools/7/collections", R"({"resourceType":"course"})", alice_).status, 200);
  EXPECT_EQ(Rows("collections"), 0);
  EXPECT_EQ(Send("POST", "/tools/7/collections", "resourceType=project", {{"Content-Type", form}, alice_[0]})
                .status,
            200);
  EXPECT_EQ(Send("DELETE", "/tools/7/collections", "not json", alice_).status, 200);
  EXPECT_EQ(Rows("collections"), 0);
  // The table is empty before this request, so this comment gets id 1, which the reply below names
  // as its parent.
  EXPECT_EQ(PostJson("/tools/7/comments?resourceType=course", R"({"content":"x"})", alice_).status, 200);
  EXPECT_EQ(Send("POST", "/tools/7/comments/1/reply", "content=y&resourceType=project",
                 {{"Content-Type", form}, alice_[0]})
                .status,
            200);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM collections WHERE resource_type <> 'tool'"), 0);
  // The comment and its reply are both stored under "tool".
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = 7"), 2);
}

// The whole bodies of a tool thread page, a new comment and a new reply.
TEST_P(ToolInteractions, ThreadBodies) {
  // bob's NULL avatar shows as "" under both keys; reply_total is 0 because the reply is inserted
  // directly.
  Comment(1, std::nullopt, 2, "2026-01-01 10:00:00");
  Comment(2, 1, 1, "2026-01-01 23:30:00");
  EXPECT_EQ(
      Get("/tools/7/comments").body,
      R"({"data":[{"avatar":"","avater":"","comment":"c1","commentDate":"2026-01-01 10:00:00",)"
      R"("comment_Id":1,"love_count":0,"nickname":"bob","replies":[{"avatar":"/a.png","avater":"/a.png",)"
      R"("comment":"c2","commentDate":"2026-01-01 23:30:00","comment_Id":2,"isreply":true,)"
      R"("love_count":0,"nickname":"Ally","reply_id":1}],"reply_total":0}],"message":"success"})");
}

// kTool alone, so tool-only tests run once.
INSTANTIATE_TEST_SUITE_P(Tool, ToolInteractions, ::testing::Values(kTool), KindName);

}  // namespace
