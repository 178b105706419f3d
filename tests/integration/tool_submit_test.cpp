// Tool submission over HTTP: the rows of one transaction, the normalised
// screenshots, and refused bodies that write nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "repository/submission.hpp"
#include "support/local_origin.hpp"
#include "support/pattern.hpp"
#include "support/submission_test.hpp"

using namespace lorvane;
using lorvane::testing::Json;
using namespace std::chrono_literals;
using lorvane::testing::JsonArray;
using lorvane::testing::LargeLists;
using lorvane::testing::MatchesWhole;

namespace {

// Fixture for tool submission; adds a count of stored upload files so tests can tell how many
// files a request wrote.
class ToolSubmit : public lorvane::testing::SubmissionTest {
 protected:
  // Files stored under the upload directory so far.
  static std::size_t StoredFiles() {
    // Counts regular files under uploads recursively, returning zero when the directory does not
    // exist yet.
    std::size_t n = 0;
    if (!std::filesystem::exists("uploads")) return 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator("uploads")) n += e.is_regular_file();
    return n;
  }
};

TEST_F(ToolSubmit, StoresThePendingToolWithItsListsInOneGo) {
  auto before = StoredFiles();
  // Five image entries: an empty one, a data URL with a stray comma, a local upload path, an
  // unreachable URL and a well-formed data URL. Only three are expected to be kept.
  auto res = PostJson("/tools/submit", R"({
      "name": "Vim", "link": "https://vim.org", "description": "editor", "description_detail": "modal editor",
      "catagory": "Editor", "tags": ["modal", "classic"],
      "images": ["", "data:image/png;base64,aGVs,bG8=", "/uploads/images/2026/01/keep.png",
                 "http://127.0.0.1:1/unreachable.png", "data:image/png;base64,aGVsbG8="]})",
                      Auth());
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = Json(res);
  ASSERT_TRUE(body.is_object());
  EXPECT_EQ(body.at("message"), "Tool submitted successfully");
  const auto& data = body.at("data").as_object();
  // The reply's data object has exactly eight keys.
  EXPECT_EQ(data.size(), 8u);
  EXPECT_EQ(data.at("auditStatus"), "pending");
  EXPECT_TRUE(data.at("auditTime").is_null());
  EXPECT_TRUE(data.at("rejectReason").is_null());
  EXPECT_EQ(data.at("resource"), "https://vim.org");
  EXPECT_EQ(data.at("resourceId"), 1);
  EXPECT_EQ(data.at("resourceType"), "tool");
  EXPECT_EQ(data.at("submitor"), "alice");
  EXPECT_TRUE(MatchesWhole(std::string(data.at("submitTime").as_string()),
                           "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  // rfind with position 0 checks that the raw body starts with this prefix, so "data" leads and
  // its keys come in this order.
  EXPECT_EQ(res.body.rfind(R"({"data":{"auditStatus":"pending","auditTime":null,"rejectReason":null,)", 0),
            0u);

  // `created_at = updated_at` and `audit_time IS NULL` each print 1 when true, so the row was
  // written once and not yet audited.
  EXPECT_EQ(Texts("SELECT CONCAT_WS('|', resource_type, resource_name, resource_link, description, "
                  "description_detail, category, submitter_id, status, created_at = updated_at, "
                  "audit_time IS NULL) FROM tools"),
            std::vector<std::string>{"tool|Vim|https://vim.org|editor|modal editor|Editor|1|pending|1|1"});
  EXPECT_EQ(Texts("SELECT tag FROM tool_tags WHERE tool_id = 1 ORDER BY id"),
            (std::vector<std::string>{"modal", "classic"}));
  auto images =
      Texts("SELECT CONCAT(sort_order, ' ', image_url) FROM tool_images WHERE tool_id = 1 ORDER BY id");
  // The empty entry and the malformed data URL are left out. sort_order counts only the kept
  // entries, 0 to 2.
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0], "0 /uploads/images/2026/01/keep.png");
  // The unreachable URL is stored as given rather than being refused.
  EXPECT_EQ(images[1], "1 http://127.0.0.1:1/unreachable.png");
  // The well-formed data URL becomes a new file named by 16 hex digits under year and month
  // directories. That file is the single addition StoredFiles sees.
  EXPECT_TRUE(MatchesWhole(images[2], "2 /uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}\\.png")) << images[2];
  EXPECT_EQ(StoredFiles(), before + 1);
  // The submitter is recorded as the tool's contributor.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_contributors WHERE tool_id = 1 AND user_id = 1"), 1);
  // Pending: not in the public catalogue yet.
  EXPECT_EQ(Get("/tools/1").status, 404);
}

TEST_F(ToolSubmit, EmptyListsAndFormsAndMissingUsers) {
  // An empty tags array and no images key still succeed, writing no tag or image rows.
  auto empty = PostJson("/tools/submit",
                        R"({"name":"a","link":"l","description":"d","description_detail":"dd","catagory":"c",
                            "tags":[]})",
                        Auth());
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_tags"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_images"), 0);

  // User 7 has no users row: the submitor comes back "", yet the tool and its contributor row for
  // id 7 are still written.
  auto headers = Auth(7, "ghost");
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // Repeated form keys bind as a list: tags=x&tags=y gives two tags. The percent-encoded image
  // path binds as /p.png.
  auto form = Send(
      "POST", "/tools/submit",
      "name=b&link=l2&description=d&description_detail=dd&catagory=c&tags=x&tags=y&images=%2Fp.png", headers);
  ASSERT_EQ(form.status, 200) << form.body;
  auto data = Json(form).at("data");
  EXPECT_EQ(data.at("resourceId"), 2);
  EXPECT_EQ(data.at("submitor"), "");
  EXPECT_EQ(Texts("SELECT tag FROM tool_tags WHERE tool_id = 2 ORDER BY id"),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Texts("SELECT image_url FROM tool_images WHERE tool_id = 2"), std::vector<std::string>{"/p.png"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_contributors WHERE tool_id = 2 AND user_id = 7"), 1);
}

TEST_F(ToolSubmit, ASingleFailedRowIsLeftOut) {
  // The 300-character tag is the failing row. The other tags are stored in order, including the
  // duplicate "two".
  std::string long_tag(300, 't');
  auto res = PostJson("/tools/submit",
                      R"({"name":"a","link":"l","description":"d","description_detail":"dd","catagory":"c",
                          "tags":["one",")" +
                          long_tag + R"(","two","two"]})",
                      Auth());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Texts("SELECT tag FROM tool_tags ORDER BY id"), (std::vector<std::string>{"one", "two", "two"}));
}

// Tag lists larger than one insert statement: every tag the server takes is
// stored, in list order, and only the refused ones are missing.
TEST_F(ToolSubmit, LargeTagListsKeepEveryTagTheServerTakes) {
  // Some cases depend on a too-long tag being refused, which only strict mode does.
  ASSERT_TRUE(StrictMode()) << "a too-long tag is refused only in strict mode";
  for (const auto& list : LargeLists()) {
    SCOPED_TRACE(list.what);
    // Some lists are run against a unique key on (tool_id, tag), so duplicate tags are also
    // refused.
    if (list.unique_key) AddUniqueKey("tool_tags", "tool_id, tag");
    auto res = PostJson("/tools/submit",
                        R"({"name":"a","link":"l","description":"d","description_detail":"dd","catagory":"c",
                            "tags":)" +
                            JsonArray(list.Values("tag")) + "}",
                        Auth());
    ASSERT_EQ(res.status, 200) << res.body;
    auto id = std::to_string(Json(res).at("data").at("resourceId").as_int64());
    // Stored gives the tags the list expects to survive, in list order.
    EXPECT_EQ(Texts("SELECT tag FROM tool_tags WHERE tool_id = " + id + " ORDER BY id"), list.Stored("tag"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_contributors WHERE tool_id = " + id), 1);
    // Calling TearDown here runs the fixture's teardown between lists.
    TearDown();
  }
}

// Large submissions take turns: with every slot taken, a large one waits
// before it writes anything, while a small one goes ahead; once a slot is
// free the large one is stored whole.
TEST_F(ToolSubmit, LargeSubmissionsTakeTurns) {
  // The shared server's limit on large submissions.
  auto& limit = *lorvane::testing::SharedServer().App().largeSubmissions;
  std::vector<ConcurrencyLimit::Slot> taken;
  // Holding every slot makes any large submission queue. Clearing `taken` later releases them.
  for (unsigned i = 0; i < limit.Slots(); ++i) taken.push_back(limit.Enter());
  auto body = [](const std::string& tags) {
    return R"({"name":"a","link":"l","description":"d","description_detail":"dd","catagory":"c","tags":)" +
           tags + "}";
  };
  auto headers = Auth();
  test::HttpResponse large;
  std::thread sender([&] {
    // kLargeListRows + 1 tags is one row past the large-list size, so this request must wait for a
    // slot.
    large = PostJson("/tools/submit",
                     body(JsonArray(std::vector<std::string>(repository::kLargeListRows + 1, "t"))), headers);
  });
  // Until it queues (a condition, not a duration; gives up after ten seconds).
  for (int i = 0; i < 10000 && limit.Waiting() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Exactly one request is queued: the large one.
  EXPECT_EQ(limit.Waiting(), 1u);
  // A one-tag submission is not large, so it goes ahead. Finding only "s" in tool_tags shows the
  // waiting one has written nothing.
  auto small = PostJson("/tools/submit", body(R"(["s"])"), headers);
  EXPECT_EQ(small.status, 200) << small.body;
  EXPECT_EQ(Texts("SELECT tag FROM tool_tags"), std::vector<std::string>{"s"});
  // Releasing the slots lets the large submission run; join waits for its reply.
  taken.clear();
  sender.join();
  ASSERT_EQ(large.status, 200) << large.body;
  auto id = std::to_string(Json(large).at("data").at("resourceId").as_int64());
  // Every one of the kLargeListRows + 1 tags is stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tool_tags WHERE tool_id = " + id),
            static_cast<std::int64_t>(repository::kLargeListRows + 1));
}

TEST_F(ToolSubmit, RefusedBodiesWriteNothing) {
  // Every refused body carries a valid data URL, so a refusal that still saved a file would change
  // StoredFiles.
  const std::string image = R"("images":["data:image/png;base64,aGVsbG8="])";
  // In order: "category" instead of "catagory", no tags, an empty name, tags as a string, broken
  // JSON, and a form without tags.
  const std::pair<std::string, std::string> bodies[] = {
      {"application/json", R"({"name":"a","link":"l","description":"d","description_detail":"dd",
                               "category":"c","tags":["t"],)" +
                               image + "}"},
      {"application/json", R"({"name":"a","link":"l","description":"d","description_detail":"dd",
                               "catagory":"c",)" +
                               image + "}"},
      {"application/json", R"({"name":"","link":"l","description":"d","description_detail":"dd",
                               "catagory":"c","tags":["t"],)" +
                               image + "}"},
      {"application/json", R"({"name":"a","link":"l","description":"d","description_detail":"dd",
                               "catagory":"c","tags":"t",)" +
                               image + "}"},
      {"application/json", "{not json"},
      {"application/x-www-form-urlencoded",
       "name=a&link=l&description=d&description_detail=dd&catagory=c&images=data%3Aimage%2Fpng%3Bbase64%"
       "2CaGVsbG8%3D"},
  };
  // Taken before the loop so the check after it covers all six refusals together.
  auto before = StoredFiles();
  for (const auto& [type, body] : bodies) {
    auto headers = Auth();
    headers.emplace_back("Content-Type", type);
    auto res = Send("POST", "/tools/submit", body, headers);
    EXPECT_EQ(res.status, 400) << body;
    EXPECT_EQ(res.body, R"({"message":"Invalid request data","data":null})");
  }
  // No refused body left a tools row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM tools"), 0);
  EXPECT_EQ(StoredFiles(), before);
  // No Authorization header gives 401.
  EXPECT_EQ(Send("POST", "/tools/submit", "{}", {{"Content-Type", "application/json"}}).status, 401);
}

TEST_F(ToolSubmit, ScreenshotDownloadsShareTheRequestsTime) {
  // A separate server whose downloads share a one-second budget per request. Private downloads are
  // allowed so that the loopback origin can be reached.
  lorvane::testing::TestServer server({.downloads = {.per_request = 1s}, .allowPrivateDownloads = true});
  // An origin that accepts connections but does not answer.
  test::HangingOrigin origin;
  const std::string first = origin.URL("/1.png"), second = origin.URL("/2.png");
  auto headers = Auth();
  headers.emplace_back("Content-Type", "application/json");
  // Each download alone may take 30 s, longer than the client waits (10 s):
  // the first one ends with the request's second, the second never starts.
  auto res = test::Fetch(server.Port(),
                         {.method = "POST",
                          .target = "/tools/submit",
                          .headers = headers,
                          .body = R"({"name":"a","link":"l","description":"d","description_detail":"dd",
                                      "catagory":"c","tags":[],"images":[")" +
                                  first + R"(",")" + second + R"(","/uploads/images/2026/01/keep.png"]})"});
  // The request still succeeds after the budget runs out.
  ASSERT_EQ(res.status, 200) << res.body;
  // Only one connection reached the origin: the second download never started. Both URLs are
  // stored as given, in list order, before the local path.
  EXPECT_EQ(origin.Accepted(), 1);
  EXPECT_EQ(Texts("SELECT image_url FROM tool_images ORDER BY sort_order"),
            (std::vector<std::string>{first, second, "/uploads/images/2026/01/keep.png"}));
}

}  // namespace
