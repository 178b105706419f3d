/*
 * Checks how Request splits and decodes its target, reads query values, headers and content type,
 * holds typed per-request values and route parameters, and parses a multipart body lazily, and how
 * ParseNumber turns text into a 64-bit integer.
 */
#include "http/request.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "utils/numbers.hpp"

namespace lorvane::http {
namespace {

// Builds a GET request with an empty body, so each test states only the target and any headers.
Request Get(std::string_view target, Values headers = {}) {
  return Request("GET", target, std::move(headers), "");
}

// The path is percent-decoded and the raw query is kept as sent, while each query value is decoded
// with "+" read as a space.
TEST(RequestTest, SplitsTargetIntoDecodedPathAndQuery) {
  Request req = Get("/course/caf%C3%A9%20x?q=a+b&tag=%41");
  EXPECT_EQ(req.Path(), "/course/café x");
  EXPECT_EQ(req.RawQuery(), "q=a+b&tag=%41");
  EXPECT_EQ(req.Query("q"), "a b");
  EXPECT_EQ(req.Query("tag"), "A");
}

// A bad escape leaves the whole path as sent rather than half decoded, whether its digits are not
// hex or it is cut short at the end.
TEST(RequestTest, MalformedPathEscapeKeepsRawPath) {
  EXPECT_EQ(Get("/tools/%zz1").Path(), "/tools/%zz1");
  EXPECT_EQ(Get("/tools/50%").Path(), "/tools/50%");
  // "+" is only a space in queries.
  EXPECT_EQ(Get("/a+b").Path(), "/a+b");
}

TEST(RequestTest, QueryDefaultsOnlyWhenAbsent) {
  // An empty value ("page_size=") or a bare key ("flag") still counts as present. Of the eight
  // pairs, "bad=%zz" and "%zz=1" are dropped, which leaves six.
  Request req = Get("/x?page_size=&sort=new&tag=a&tag=&tag=c&bad=%zz&%zz=1&flag");
  EXPECT_EQ(req.QueryOr("page_size", "10"), "");
  EXPECT_EQ(req.QueryOr("cursor", "10"), "10");
  EXPECT_EQ(req.Query("missing"), "");
  EXPECT_EQ(req.Query("sort"), "new");
  EXPECT_EQ(req.QueryList("tag"), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_TRUE(req.QueryList("missing").empty());
  // A pair with a malformed escape is dropped as a whole.
  EXPECT_EQ(req.QueryOr("bad", "absent"), "absent");
  EXPECT_EQ(req.QueryValues().size(), 6u);
  EXPECT_EQ(req.QueryOr("flag", "x"), "");
}

TEST(RequestTest, HeadersAndContentType) {
  // Header names match without regard to case, and the first of two duplicate names wins.
  // ContentType lowercases the media type and drops its parameters and spaces.
  Request req = Get("/", {{"content-TYPE", "Application/JSON ; charset=UTF-8"}, {"X-A", "1"}, {"x-a", "2"}});
  EXPECT_EQ(req.ContentType(), "application/json");
  EXPECT_EQ(req.Header("X-a"), "1");
  EXPECT_EQ(req.Header("Missing"), "");
  EXPECT_EQ(Get("/").ContentType(), "");
}

// Scoped values keep their type. GetText yields "" for a non-string, and UserID yields 0 unless
// "userID" holds an int64.
TEST(RequestTest, ScopedValues) {
  Request req = Get("/");
  EXPECT_EQ(req.UserID(), 0);
  req.Set("userID", std::int64_t{42});
  req.Set("role", std::string("admin"));
  EXPECT_EQ(req.UserID(), 42);
  EXPECT_EQ(req.GetText("role"), "admin");
  EXPECT_EQ(req.GetText("userID"), "");  // not text
  req.Set("userID", std::string("42"));
  EXPECT_EQ(req.UserID(), 0);  // not an integer
  EXPECT_EQ(req.Get("username"), nullptr);
}

TEST(RequestTest, ParamsAndForm) {
  // Request does not parse the form body itself. ParseQuery on it keeps the order and the repeated
  // keys.
  Request req("POST", "/t", {}, "a=1&b=x+y&a=2");
  req.SetParams({{"resourceId", "7"}});
  EXPECT_EQ(req.Param("resourceId"), "7");
  EXPECT_EQ(req.Param("courseId"), "");
  EXPECT_EQ(ParseQuery(req.Body()), (Values{{"a", "1"}, {"b", "x y"}, {"a", "2"}}));
}

TEST(RequestTest, MultipartParsedFromContentTypeBoundary) {
  Request req("POST", "/u", {{"Content-Type", "multipart/form-data; boundary=XyZ"}},
              "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n--XyZ--\r\n");
  const MultipartForm* form = req.Multipart();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->fields, (Values{{"title", "Hello"}}));
  EXPECT_EQ(req.Multipart(), form);  // parsed once
  EXPECT_EQ(req.Body(), "");         // and the text given up
  Request plain("POST", "/u", {{"Content-Type", "application/json"}}, "{}");
  EXPECT_EQ(plain.Multipart(), nullptr);
}

// ParseNumber accepts only a whole decimal string with one optional sign and yields 0 for anything
// else. Overflow is clamped to the int64 bounds, but a malformed string gives 0 even when its
// digits overflow.
TEST(ParseNumberTest, Table) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::string_view text;
    std::int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"-17", -17},
      {"007", 7},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {" 5", 0},
      {"5 ", 0},
      {"12a", 0},
      {"abc", 0},
      {"1.5", 0},
      {"0x10", 0},
      {"--1", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
      {"99999999999999999999x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace lorvane::http
