/*
 * Tests http binding, which fills a record through the record's own Bind template, called with one
 * Text, Int or List per field. The source depends on the method and Content-Type: the JSON body,
 * the form body with the query added, multipart fields, or only the query for GET. The rules named
 * in each call (required, email, min=N) decide success, and a rule a call cannot apply throws.
 * CountCharacters and IsEmail are also tested on their own.
 */
#include "http/binding.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lorvane::http {
namespace {

// A record with one field of each kind, the way the model layer writes them.
struct Sample {
  std::string Username;
  std::string Email;
  std::string Password;
  std::int64_t Credit = 0;
  std::vector<std::string> Tags;
  template <class B>
  void Bind(B& b) {
    b.Text("username", Username, "required");
    // Two names: form input reads either, JSON only the first, as the tests below show.
    b.Text({"email", "mail"}, Email, "email");
    b.Text("password", Password, "min=6");
    b.Int("credit", Credit);
    b.List("tags", Tags, "required");
  }
};

Request Post(std::string body, std::string content_type, std::string_view target = "/x") {
  Values headers;
  // An empty type sends no header at all, to reach the form fallback.
  if (!content_type.empty()) headers.emplace_back("Content-Type", std::move(content_type));
  return Request("POST", target, std::move(headers), std::move(body));
}

Result<Sample> BindJSON(std::string body) {
  Request req = Post(std::move(body), "application/json; charset=utf-8");
  return Bind<Sample>(req);
}

TEST(BindingTest, JSONTable) {
  struct Case {
    std::string body;
    bool ok;
  };
  // Keys match without regard to case and unknown keys are ignored; null leaves an optional field
  // at its default but does not satisfy required; credit must be a plain integer within int64, so
  // "5", 1.5, 1e2 and 2^63 fail; the body must be exactly one JSON object.
  const Case cases[] = {
      {R"({"username":"ann","tags":[]})", true},
      {R"({"USERNAME":"ann","Tags":["a"]})", true},
      {R"({"username":"ann","tags":["a"],"unknown":{"x":[1]}})", true},
      {R"({"username":"ann","tags":["a"],"credit":null,"password":null})", true},
      {R"({"username":"ann"})", false},              // required list missing
      {R"({"username":"ann","tags":null})", false},  // null is not present
      {R"({"username":"","tags":[]})", false},       // required text empty
      {R"({"username":5,"tags":[]})", false},        // number for text
      {R"({"username":"ann","tags":"a"})", false},   // text for list
      {R"({"username":"ann","tags":[1]})", false},   // list items must be text
      {R"({"username":"ann","tags":[],"credit":"5"})", false},
      {R"({"username":"ann","tags":[],"credit":1.5})", false},
      {R"({"username":"ann","tags":[],"credit":1e2})", false},
      {R"({"username":"ann","tags":[],"credit":9223372036854775808})", false},
      {R"({"username":"ann","tags":[],"password":"12345"})", false},
      {R"({"username":"ann","tags":[],"email":"not-an-address"})", false},
      {"", false},
      {"{", false},
      {R"(["username"])", false},
      {"null", false},
      {R"({"username":"ann","tags":[]} trailing)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(BindJSON(c.body).ok(), c.ok) << c.body;
}

TEST(BindingTest, JSONValuesAndCaseInsensitiveKeys) {
  auto bound = BindJSON(R"({"Username":"first","USERNAME":"last","tags":["a","b"],"credit":-42,
                           "email":null,"mail":"ignored@example.com"})");
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  EXPECT_EQ(bound->Username, "last");  // the last matching key wins
  EXPECT_EQ(bound->Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bound->Credit, -42);
  EXPECT_EQ(bound->Email, "");  // JSON uses the JSON name only
}

TEST(BindingTest, FormWithoutContentTypeReadsBodyThenQuery) {
  // Text fields take the body value over the query, even an empty one (credit=), while lists
  // gather body values then query values; '+' decodes to a space and %40 to '@'.
  Request req =
      Post("username=body+name&tags=x&tags=y&credit=&mail=a%40b.io", "", "/x?username=query&tags=z&credit=7");
  auto bound = Bind<Sample>(req);
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  EXPECT_EQ(bound->Username, "body name");
  EXPECT_EQ(bound->Tags, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(bound->Credit, 0);  // an empty value counts as 0
  EXPECT_EQ(bound->Email, "a@b.io");
  EXPECT_EQ(req.Body(), "");  // the parsed values replaced the text

  struct Case {
    std::string body;
    bool ok;
  };
  // %2B decodes to '+', and "+3" is accepted as 3; twenty digits overflow int64.
  const Case cases[] = {
      {"username=a&tags=", true},  // one (empty) value makes the list present
      {"username=a", false},
      {"username=a&tags=x&credit=12a", false},
      {"username=a&tags=x&credit=99999999999999999999", false},
      {"username=a&tags=x&credit=%2B3", true},
      {"username=a&tags=x&password=", true},  // empty optional text skips min
  };
  for (const auto& c : cases) {
    Request form = Post(c.body, "application/x-www-form-urlencoded");
    EXPECT_EQ(Bind<Sample>(form).ok(), c.ok) << c.body;
  }
}

TEST(BindingTest, GetReadsTheQueryOnly) {
  // The body and its JSON Content-Type are ignored for GET.
  Request req("GET", "/x?username=q&tags=a", {{"Content-Type", "application/json"}}, R"({"username":"b"})");
  auto bound = Bind<Sample>(req);
  ASSERT_TRUE(bound.ok());
  EXPECT_EQ(bound->Username, "q");
}

TEST(BindingTest, MultipartReadsFieldsOnly) {
  // The part with a filename is a file, not a field, so tags gets only t1; the query's tags are
  // not read for multipart.
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nann\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\nt1\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"tags\"; filename=\"t.png\"\r\n"
      "Content-Type: image/png\r\n\r\nPNG\r\n--B--\r\n";
  Request req = Post(body, "multipart/form-data; boundary=B", "/x?tags=from-query");
  auto bound = Bind<Sample>(req);
  ASSERT_TRUE(bound.ok()) << bound.error().message;
  EXPECT_EQ(bound->Username, "ann");
  EXPECT_EQ(bound->Tags, (std::vector<std::string>{"t1"}));

  // There is no closing boundary, so the body is refused.
  Request broken = Post("--B\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nann",
                        "multipart/form-data; boundary=B");
  EXPECT_FALSE(Bind<Sample>(broken).ok());
}

TEST(BindingTest, MinCountsCharactersNotBytes) {
  struct Case {
    std::string password;
    bool ok;
  };
  // min=6 counts UTF-8 characters: six CJK characters pass though they take 18 bytes, five fail.
  const Case cases[] = {
      {"密码密码密码", true},  // 6 characters, 18 bytes
      {"密码密码密", false},   // 5 characters, 15 bytes
      {"пароль", true},       {"парол", false}, {"abcdef", true}, {"abcde", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BindJSON(R"({"username":"a","tags":[],"password":")" + c.password + "\"}").ok(), c.ok)
        << c.password;
  }
  EXPECT_EQ(CountCharacters("a\xC3"), 2u);  // a cut sequence counts byte by byte
  EXPECT_EQ(CountCharacters("\xF0\x9F\x98\x80"), 1u);
}

TEST(BindingTest, EmailTable) {
  const std::string_view good[] = {
      "user@example.com",
      "first.last+tag@sub.example.co.uk",
      "o'brien@example.org",
      "x@a-b.io",
      "\"quoted\\\"local\"@example.com",
      "\"a@b\"@example.com",
      "user@[192.168.0.1]",
      "user@[IPv6:2001:db8::1]",
      "用户@例子.公司",
      "a{b}!#$%&*=?^`|~@x.io",
  };
  const std::string_view bad[] = {
      "",
      "plain",
      "@example.com",
      "user@",
      "a@@example.com",
      "a@b@example.com",
      "user name@example.com",
      "\"quoted local\"@example.com",
      "user@exa mple.com",
      ".user@example.com",
      "user.@example.com",
      "us..er@example.com",
      "user@-example.com",
      "user@example-.com",
      "user@example..com",
      "user@.example.com",
      "user@example.com.",
      "user@localhost",
      "user@exa_mple.com",
      "user@[300.1.1.1]",
      "user(comment)@example.com",
      "user@example.com\n",
  };
  // Accepted: quoted local parts, address literals in brackets and non-ASCII names. Refused: stray
  // or doubled dots, hyphens at label edges, a domain without a dot, an octet over 255, comments
  // and a trailing newline.
  for (auto address : good) EXPECT_TRUE(IsEmail(address)) << address;
  for (auto address : bad) EXPECT_FALSE(IsEmail(address)) << address;
}

TEST(BindingTest, UnknownRuleIsABug) {
  Binder binder = Binder::FromForm({{"a", "1"}});
  std::string field;
  // Rules are checked when the call runs: "uuid" is not a known rule and "email" does not apply to
  // an integer, so each throws logic_error instead of failing the request.
  EXPECT_THROW(binder.Text("a", field, "required,uuid"), std::logic_error);
  std::int64_t number = 0;
  EXPECT_THROW(binder.Int("a", number, "email"), std::logic_error);
}

}  // namespace
}  // namespace lorvane::http
