// Conditional reads and cache headers over HTTP: the 304 round trip, a new
// tag after a write, and the Cache-Control of each kind of reply.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/submission_test.hpp"

using namespace lorvane;

namespace {

// Expected on public reads: max-age=0 with must-revalidate has a client check back every time,
// sending the ETag in If-None-Match.
constexpr const char* kPublic = "public, max-age=0, must-revalidate";

class ConditionalReads : public lorvane::testing::SubmissionTest {
 protected:
  void SetUp() override {
    SubmissionTest::SetUp();
    // An approved tool 1 submitted by user 1, so its detail and comment routes answer 200.
    Exec(
        "INSERT INTO tools (resource_id, resource_name, submitter_id, status) VALUES (1, 'T', 1, "
        "'approved')");
  }
};

TEST_F(ConditionalReads, NotModifiedUntilAWrite) {
  auto first = Get("/tools/1/comments");
  ASSERT_EQ(first.status, 200) << first.body;
  std::string tag = first.Header("ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(first.Header("Cache-Control"), kPublic);
  EXPECT_EQ(first.Header("Vary"), "Authorization, Origin");

  // Sending back the same tag gets a 304 with no body and no Content-Length, but the tag and
  // Cache-Control are repeated.
  auto unchanged = Get("/tools/1/comments", {{"If-None-Match", tag}});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
  EXPECT_FALSE(unchanged.HasHeader("Content-Length"));
  EXPECT_EQ(unchanged.Header("ETag"), tag);
  EXPECT_EQ(unchanged.Header("Cache-Control"), kPublic);

  auto h = Auth();
  h.emplace_back("Content-Type", "application/json");
  // A comment posted as the signed-in user changes the list, so the old tag now gets a full 200
  // and a new tag.
  ASSERT_EQ(Send("POST", "/tools/1/comments", R"({"content":"hello"})", h).status, 200);
  auto changed = Get("/tools/1/comments", {{"If-None-Match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.body.find("hello"), std::string::npos);
  EXPECT_NE(changed.Header("ETag"), tag);
  EXPECT_FALSE(changed.Header("ETag").empty());
}

TEST_F(ConditionalReads, CacheControlOfEachReply) {
  // A stored image, streamed from disk: public, without a tag.
  std::filesystem::create_directories("uploads/images");
  std::ofstream("uploads/images/a.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "rest";

  // cache is the expected Cache-Control value, with "" meaning none; etag says whether an ETag is
  // expected.
  struct Case {
    std::string method, target;
    bool token;
    int status;
    std::string cache;
    bool etag;
  };
  // The same public read turns no-store and untagged once a token is sent. Errors and signed-in
  // replies are no-store, and the views POST sends no Cache-Control at all.
  const Case cases[] = {
      {"GET", "/tools/profile", false, 200, kPublic, true},
      {"GET", "/tools/1", false, 200, kPublic, true},
      {"GET", "/tools/1", true, 200, "no-store", false},
      {"GET", "/users/profile", true, 200, "no-store", false},
      {"GET", "/users/profile", false, 401, "no-store", false},
      {"GET", "/tools/999", false, 404, "no-store", false},
      {"GET", "/no/such/route", false, 404, "no-store", false},
      {"GET", "/uploads/images/a.png", false, 200, kPublic, false},
      {"GET", "/uploads/images/none.png", false, 404, "no-store", false},
      {"POST", "/tools/1/views", false, 200, "", false},
      {"POST", "/tools/1/like", true, 200, "no-store", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + (c.token ? " with a token" : ""));
    auto res = Send(c.method, c.target, "", c.token ? Auth() : test::HeaderList{});
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(res.Header("Cache-Control"), c.cache);
    EXPECT_EQ(res.HasHeader("ETag"), c.etag);
  }
  auto image = Get("/uploads/images/a.png");
  // The file streamed from disk also carries nosniff.
  EXPECT_EQ(image.Header("X-Content-Type-Options"), "nosniff");
}

}  // namespace
