#include "response/json_writer.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdint>
#include <functional>
#include <string>

#include "response/json_out.hpp"
#include "response/response.hpp"

using lorvane::json::Record;
using lorvane::json::ToString;

// Byte-wise order puts uppercase before lowercase: "B" (0x42) comes before "a" (0x61), and "JWT
// token" (J is 0x4A) comes before "data".
TEST(JsonWriter, SortsMapKeysByteWiseAtEveryDepth) {
  boost::json::object inner{{"b", 1}, {"B", 2}, {"a", nullptr}};
  boost::json::object outer{{"message", "success"}, {"JWT token", "t"}, {"data", inner}};
  EXPECT_EQ(ToString(outer), R"({"JWT token":"t","data":{"B":2,"a":null,"b":1},"message":"success"})");
}

TEST(JsonWriter, EscapesTextLikeTheWire) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\nbreak\ttab\\", R"("line\nbreak\ttab\\")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f", R"("\u001f")"},
      {"sep\xe2\x80\xa8para\xe2\x80\xa9", R"("sep\u2028para\u2029")"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80", "\"\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80\""},
      // Invalid UTF-8: a lone continuation byte, a truncated sequence, an
      // overlong slash, an encoded surrogate: each bad byte becomes U+FFFD.
      {"a\x80z", R"("a\ufffdz")"},
      {"\xe4\xbd", R"("\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  // Wrapping in a json value keeps the embedded NUL, because the std::string was built with an
  // explicit length of 5.
  for (const auto& c : cases) {
    EXPECT_EQ(ToString(boost::json::value(c.in)), c.out) << c.in;
  }
}

TEST(JsonWriter, NullAndEmptyListsStayApart) {
  boost::json::object m{{"absent", nullptr}, {"built", boost::json::array{}}};
  // A null member and an empty array stay distinct in the output rather than being merged into one
  // form.
  EXPECT_EQ(ToString(m), R"({"absent":null,"built":[]})");
}

TEST(JsonWriter, NumbersAndBooleans) {
  boost::json::array a{std::int64_t{-9223372036854775807LL - 1},
                       std::uint64_t{18446744073709551615ULL},
                       true,
                       false,
                       1.5,
                       0.0,
                       1e21,
                       1e-7};
  // The int64 minimum and the uint64 maximum print exactly. 0.0 prints as "0", and very large or
  // small doubles use exponent form, such as "1e+21" and "1e-7".
  EXPECT_EQ(ToString(a), "[-9223372036854775808,18446744073709551615,true,false,1.5,0,1e+21,1e-7]");
}

TEST(JsonWriter, RecordsKeepDeclaredOrderInsideSortedMaps) {
  Record user;
  user.Add("id", 7).Add("username", "ann").Add("email", "a@b.c");
  // Record::Map() makes a sorted record, so "message" comes before "user". The default Record for
  // user keeps id, username, email in the order they were added.
  Record reply = Record::Map();
  reply.Add("user", user).Add("message", "Profile updated successfully");
  EXPECT_EQ(ToString(reply),
            R"({"message":"Profile updated successfully","user":{"id":7,"username":"ann","email":"a@b.c"}})");
  // A map nested in a record is still sorted.
  Record r;
  // The outer default record keeps "z" before "a", but the plain object nested inside it is still
  // sorted to x, y.
  r.Add("z", boost::json::object{{"y", 1}, {"x", 2}}).Add("a", 1);
  EXPECT_EQ(ToString(r), R"({"z":{"x":2,"y":1},"a":1})");
}

TEST(JsonWriter, OutputParsesBack) {
  boost::json::object m{{"k", "v<>&\xe2\x80\xa8"}, {"n", boost::json::array{1, "two", nullptr}}};
  auto text = ToString(m);
  // Parsing the text back must give the original value, so every escape used is valid JSON and the
  // escaped separator decodes to the same bytes.
  EXPECT_EQ(boost::json::parse(text), boost::json::value(m));
}

// Freeing while writing changes nothing in the text, and gives every part up.
TEST(JsonWriter, WriteAndFreeWritesTheSameTextAndLeavesNull) {
  const boost::json::value cases[] = {
      boost::json::object{
          {"message", "success"},
          {"data", boost::json::array{boost::json::object{{"b", "<x>"}, {"a", boost::json::array{}}},
                                      boost::json::object{{"tags", nullptr}, {"B", 1.5}}}}},
      boost::json::array{boost::json::array{1, "two", nullptr}, boost::json::object{}, true},
      boost::json::value("plain \xe2\x80\xa8 text"),
      boost::json::value(nullptr),
  };
  for (const auto& c : cases) {
    // WriteAndFree consumes its argument, so it works on a copy while c stays intact as the
    // reference for ToString.
    boost::json::value given = c;
    std::string out;
    lorvane::json::WriteAndFree(out, given);
    EXPECT_EQ(out, ToString(c));
    EXPECT_TRUE(given.is_null()) << out;
  }
}

TEST(ErrorEnvelope, MessageThenNullDataAndJsonContentType) {
  lorvane::http::Response res;
  // The envelope is a record, so "message" precedes "data" even though sorting would put "data"
  // first. The message text is escaped as well.
  lorvane::response::Error(res, 500, "failed: <x>");
  EXPECT_EQ(res.status, 500u);
  EXPECT_EQ(res.body, R"({"message":"failed: \u003cx\u003e","data":null})");
  EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_TRUE(res.written);
}

namespace {

using lorvane::json::Out;

// Out appends into the caller's string. body is read only after render returns, so everything
// written during the callback is included.
std::string Written(const std::function<void(Out&)>& render) {
  std::string body;
  Out out(body);
  render(out);
  return body;
}

// Out writes what Write writes for the same map, given its keys in order.
TEST(JsonOut, WritesWhatWriteWritesForTheSameMap) {
  boost::json::object map{{"B", 2},
                          {"a", nullptr},
                          {"b", "x<y"},
                          {"c", true},
                          {"d", -7},
                          {"e", boost::json::array{"p", "q"}},
                          {"f", boost::json::array{}}};
  // The keys are given in ascending byte order (B, a, b, c, d, e, f). That is the order ToString
  // sorts them into and the order the debug check demands.
  std::string streamed = Written([](Out& out) {
    out.BeginMap()
        .Field("B", 2)
        .Key("a")
        .Null()
        .Field("b", "x<y")
        .Field("c", true)
        .Field("d", std::int64_t{-7});
    // Texts writes a list of strings, and an empty list becomes [].
    out.Key("e").Texts({"p", "q"}).Key("f").Texts({});
    out.End();
  });
  EXPECT_EQ(streamed, ToString(map));
  EXPECT_EQ(streamed, R"({"B":2,"a":null,"b":"x\u003cy","c":true,"d":-7,"e":["p","q"],"f":[]})");
}

TEST(JsonOut, EscapesTextsAndKeysLikeTheWire) {
  const std::string text = "<a>&\xe2\x80\xa8\x80\n";
  std::string streamed = Written([&](Out& out) { out.BeginMap().Field("k&", text).End(); });
  EXPECT_EQ(streamed, ToString(boost::json::object{{"k&", text}}));
  EXPECT_EQ(streamed, R"({"k\u0026":"\u003ca\u003e\u0026\u2028\ufffd\n"})");
}

TEST(JsonOut, NestsMapsRecordsAndLists) {
  std::string streamed = Written([](Out& out) {
    // A record at the top level keeps message, data, raw in the order written. That differs from
    // sorted order, because "data" would sort first.
    out.BeginRecord().Field("message", "success").Key("data").BeginArray();
    // TextsOrNull writes null for an empty list and an array otherwise, as the second element
    // shows.
    out.BeginMap().Field("id", 1).Key("tags").TextsOrNull({}).End();
    out.BeginMap().Field("id", 2).Key("tags").TextsOrNull({"t"}).End();
    // Raw inserts its text unescaped, and the final End closes the outer record opened by
    // BeginRecord.
    out.EndArray().Key("raw").Raw(R"({"z":0})").End();
  });
  EXPECT_EQ(streamed,
            R"({"message":"success","data":[{"id":1,"tags":null},{"id":2,"tags":["t"]}],"raw":{"z":0}})");
  // A record keeps its declared order.
  EXPECT_EQ(Written([](Out& out) { out.BeginRecord().Field("z", 1).Field("a", 2).End(); }),
            R"({"z":1,"a":2})");
}

#ifndef NDEBUG
// In debug builds each map key must be strictly greater, byte-wise, than the previous one.
// Descending keys, a repeated key and "B" after "a" all abort. The empty pattern given to
// EXPECT_DEATH matches any message.
TEST(JsonOutDeathTest, MapKeysOutOfOrderTripTheCheck) {
  EXPECT_DEATH(Written([](Out& out) { out.BeginMap().Field("b", 1).Field("a", 2).End(); }), "");
  EXPECT_DEATH(Written([](Out& out) { out.BeginMap().Field("a", 1).Field("a", 2).End(); }), "");
  EXPECT_DEATH(Written([](Out& out) { out.BeginMap().Field("a", 1).Field("B", 2).End(); }), "");
}
#endif

}  // namespace
