/*
 * Checks request ids. SaneRequestId decides whether an id may be used, RequestIds makes new ids,
 * and RequestIdText stores one. Made ids must pass the same check applied to incoming ones.
 */
#include "http/request_id.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace lorvane::http {
namespace {

TEST(RequestId, SaneIdsAreVisibleAsciiUpTo128Bytes) {
  struct Case {
    std::string name;
    std::string id;
    bool sane;
  };
  // An id is 1 to 128 visible ASCII bytes. A space, tab, control byte, DEL or byte above 0x7F each
  // makes it unusable.
  const Case cases[] = {
      {"absent or empty", "", false},
      {"plain", "abc-123", true},
      {"every visible byte", "!~\"\\{}", true},
      {"exactly 128 bytes", std::string(128, 'a'), true},
      {"129 bytes", std::string(129, 'a'), false},
      {"a space", "a b", false},
      {"a tab", "a\tb", false},
      {"a control byte",
       std::string("a\x01"
                   "b"),
       false},
      {"a line end", "a\r\nX-Evil: 1", false},
      {"DEL", "a\x7f", false},
      {"UTF-8", "caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SaneRequestId(c.id), c.sane) << c.name;
}

TEST(RequestId, MadeIdsAreHexUniqueAndDifferByGenerator) {
  RequestIds ids;
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = ids.Next();
    // Next returns a view-like value, so it is copied to a string before it is checked and stored.
    std::string text(id.data(), id.size());
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    EXPECT_TRUE(SaneRequestId(text));
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // Another process (here: another generator) draws another prefix.
  RequestIds other;
  auto a = ids.Next(), b = other.Next();
  // Only the first 16 bytes are compared: the per-generator prefix.
  EXPECT_NE(std::string(a.data(), 16), std::string(b.data(), 16));
}

TEST(RequestId, TextKeepsUpTo128Bytes) {
  RequestIdText text;
  EXPECT_EQ(text.View(), "");
  text.Assign(std::string(128, 'x'));
  EXPECT_EQ(text.View(), std::string(128, 'x'));
  // A shorter value after a 128-byte one must leave none of the old bytes behind.
  text.Assign("short");
  EXPECT_EQ(text.View(), "short");
}

}  // namespace
}  // namespace lorvane::http
