/*
 * Tests the caching middleware. EntityTag derives a quoted tag from the exact body bytes, and
 * NoneMatchHits compares an If-None-Match header against a tag. CacheHeaders is installed on a
 * Router through OnReply and stamps Cache-Control, Vary and ETag on each finished reply; on a
 * matching conditional GET it turns the reply into a 304. The hook sees every outcome the router
 * produces, including unmatched paths and handlers that throw, so the cases cover each status and
 * method.
 */
#include "middleware/caching.hpp"

#include <gtest/gtest.h>

#include "http/router.hpp"

namespace lorvane {
namespace {

using namespace std::chrono_literals;

TEST(EntityTag, StrongTagOfTheExactBytes) {
  std::string tag = middleware::EntityTag("{\"a\":1}");
  // 18 characters: two double quotes around sixteen characters, the same shape as the tag used in
  // the next test.
  EXPECT_EQ(tag.size(), 18u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  // The tag depends only on the bytes: equal bodies give equal tags, while one changed digit or
  // one trailing space gives another.
  EXPECT_EQ(tag, middleware::EntityTag("{\"a\":1}"));
  EXPECT_NE(tag, middleware::EntityTag("{\"a\":2}"));
  EXPECT_NE(tag, middleware::EntityTag("{\"a\":1} "));
}

TEST(EntityTag, IfNoneMatchForms) {
  const std::string tag = "\"0123456789abcdef\"";
  struct Case {
    std::string header;
    bool hits;
  };
  // A list may mix tags and spaces, and a W/ prefix still matches. A tag cut to 17 characters has
  // lost its closing quote and does not match, and neither does the bare unquoted text.
  const Case cases[] = {
      {tag, true},
      {"*", true},
      {"W/" + tag, true},
      {"\"x\", " + tag, true},
      {" \"x\" ,W/" + tag + " ", true},
      {"", false},
      {"\"x\"", false},
      {"0123456789abcdef", false},  // unquoted
      {tag.substr(0, 17), false},
  };
  for (const auto& c : cases) EXPECT_EQ(middleware::NoneMatchHits(c.header, tag), c.hits) << c.header;
}

// Every kind of reply with the Cache-Control, Vary and ETag it leaves with.
TEST(CacheHeaders, EachKindOfReply) {
  http::Router router;
  router.OnReply(middleware::CacheHeaders(30s));
  // Makes a handler that always sends the given status and JSON body, so the routes differ only in
  // what they answer.
  auto text = [](unsigned status, std::string body) {
    return
        [status, body](http::Request&, http::Response& res) { res.Send(status, "application/json", body); };
  };
  router.Handle("GET", "/list", text(200, "[1,2]"));
  router.Handle("GET", "/missing", text(404, "{}"));
  router.Handle("GET", "/broken", text(500, "{}"));
  router.Handle("POST", "/write", text(200, "{}"));
  router.Handle("POST", "/bad", text(400, "{}"));
  // The exception still ends as a 500 that passes through the reply hook, as the crash row
  // expects.
  router.Handle("GET", "/crash", [](http::Request&, http::Response&) { throw std::runtime_error("bug"); });
  struct Case {
    std::string method, path;
    bool token;
    unsigned status;
    std::string cache, vary;
    bool etag;
  };
  // The max-age of 30 comes from the 30s given to CacheHeaders.
  const std::string pub = "public, max-age=30, must-revalidate", vary = "Authorization, Origin";
  // Only a token-free successful GET is public and tagged; a token makes it no-store but keeps
  // Vary. Errors, including an unmatched route, get no-store and no Vary. A successful POST gets
  // no Cache-Control unless it carries a token.
  const Case cases[] = {
      {"GET", "/list", false, 200, pub, vary, true},
      {"GET", "/list", true, 200, "no-store", vary, false},
      {"GET", "/missing", false, 404, "no-store", "", false},
      {"GET", "/broken", false, 500, "no-store", "", false},
      {"GET", "/crash", false, 500, "no-store", "", false},
      {"GET", "/nowhere", false, 404, "no-store", "", false},
      {"POST", "/write", false, 200, "", "", false},
      {"POST", "/write", true, 200, "no-store", "", false},
      {"POST", "/bad", false, 400, "no-store", "", false},
  };
  for (const auto& c : cases) {
    http::Values headers;
    if (c.token) headers.emplace_back("Authorization", "Bearer t");
    http::Request req(c.method, c.path, headers, "");
    http::Response res;
    router.Serve(req, res);
    SCOPED_TRACE(c.method + " " + c.path + (c.token ? " with a token" : ""));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.Header("Cache-Control"), c.cache);
    EXPECT_EQ(res.Header("Vary"), c.vary);
    // Only presence is checked here, since the tag's value is the business of the next test.
    EXPECT_EQ(res.Header("ETag").empty(), !c.etag);
  }
}

TEST(CacheHeaders, IfNoneMatchAnswers304WithoutABody) {
  http::Router router;
  // A zero max age still yields the public policy, with max-age=0, so every reuse depends on
  // revalidation with If-None-Match.
  router.OnReply(middleware::CacheHeaders(0s));
  router.Handle("GET", "/list",
                [](http::Request&, http::Response& res) { res.Send(200, "application/json", "[1,2]"); });
  auto get = [&](http::Values headers) {
    http::Request req("GET", "/list", std::move(headers), "");
    http::Response res;
    router.Serve(req, res);
    return res;
  };
  auto first = get({});
  std::string tag(first.Header("ETag"));
  EXPECT_EQ(tag, middleware::EntityTag("[1,2]"));
  EXPECT_EQ(first.Header("Cache-Control"), "public, max-age=0, must-revalidate");
  // Sending back the tag of the first reply is what makes the router answer 304.
  auto again = get({{"If-None-Match", tag}});
  EXPECT_EQ(again.status, 304u);
  EXPECT_EQ(again.body, "");
  // The 304 carries no body and no Content-Type, but it keeps the ETag and the Cache-Control of
  // the full reply.
  EXPECT_EQ(again.Header("Content-Type"), "");
  EXPECT_EQ(again.Header("ETag"), tag);
  EXPECT_EQ(again.Header("Cache-Control"), "public, max-age=0, must-revalidate");
  EXPECT_EQ(get({{"If-None-Match", "\"other\""}}).status, 200u);
  // With a token the reply is private: no tag, no 304.
  auto personal = get({{"If-None-Match", tag}, {"Authorization", "Bearer t"}});
  EXPECT_EQ(personal.status, 200u);
  EXPECT_EQ(personal.body, "[1,2]");
}

}  // namespace
}  // namespace lorvane
