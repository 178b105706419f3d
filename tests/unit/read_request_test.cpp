/*
 * Checks ReadRequestBytes, which parses one HTTP/1.1 request from a byte buffer under the
 * ServerOptions limits. Its ReadOutcome is a parsed request with the bytes it took, a refusal with
 * the status to answer, or a closed connection when the bytes end mid-request. Each wire is passed
 * whole, so the cases show where a request stops in pipelined input and which framings are
 * refused.
 */
#include <gtest/gtest.h>

#include "http/server.hpp"

namespace lorvane::http {
namespace {

TEST(ReadRequestBytes, ReadsOneRequestAndStopsWhereTheNextBegins) {
  // Content-Length 5 bounds the body to "hello", so the GET that follows stays unread and consumed
  // equals first.size().
  std::string_view first = "POST /auth/login?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello";
  std::string wire = std::string(first) + "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  auto outcome = ReadRequestBytes(wire, {});
  ASSERT_EQ(outcome.kind, ReadOutcome::kRequest);
  EXPECT_EQ(outcome.consumed, first.size());
  EXPECT_EQ(outcome.request->Method(), "POST");
  // The path comes back without its query string, and header lookup matches "Host" by the
  // lower-case name.
  EXPECT_EQ(outcome.request->Path(), "/auth/login");
  EXPECT_EQ(outcome.request->Header("host"), "a");
  EXPECT_EQ(outcome.request->Body(), "hello");
}

TEST(ReadRequestBytes, JoinsChunkedBodies) {
  std::string_view wire =
      "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  auto outcome = ReadRequestBytes(wire, {});
  ASSERT_EQ(outcome.kind, ReadOutcome::kRequest);
  EXPECT_EQ(outcome.request->Body(), "abcde");
  EXPECT_EQ(outcome.consumed, wire.size());
}

// Repeated Content-Length fields or a list of one number say one length, and
// the body is that long; different numbers are refused (below).
TEST(ReadRequestBytes, TakesRepeatedEqualLengths) {
  // "003", "3" and "0003" all read as 3, whether in separate fields or in one comma list.
  std::string_view first =
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 003\r\nContent-Length: 3, 0003\r\n\r\nabc";
  std::string wire = std::string(first) + "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  auto outcome = ReadRequestBytes(wire, {});
  ASSERT_EQ(outcome.kind, ReadOutcome::kRequest);
  EXPECT_EQ(outcome.request->Body(), "abc");
  EXPECT_EQ(outcome.consumed, first.size());
}

TEST(ReadRequestBytes, RefusesOrClosesAsAConnectionDoes) {
  ServerOptions small;
  // The small limits are 64 bytes of header and 4 bytes of body.
  small.header_limit = 64;
  small.body_limit = 4;
  const std::string split_header =
      "GET /" + std::string(40, 'p') + " HTTP/1.1\r\nHost: a\r\nX: " + std::string(30, 'x') + "\r\n\r\n";
  // The X-Long line alone is 90 bytes, over the 64-byte header limit.
  const std::string long_header = "GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(80, 'x') + "\r\n\r\n";
  struct Case {
    std::string_view name, wire;
    ServerOptions options;
    ReadOutcome::Kind kind;
    // A status of 0 goes with kClosed: the input ended mid-request, so there is no status to
    // answer with.
    unsigned status;
  } cases[] = {
      {"no host", "GET / HTTP/1.1\r\n\r\n", {}, ReadOutcome::kRefused, 400},
      {"both lengths",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       {},
       ReadOutcome::kRefused,
       400},
      {"gzip",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       {},
       ReadOutcome::kRefused,
       501},
      // Found by fuzzing: the parser's token list stops quietly at a
      // fault, and these were read as a plain "chunked".
      {"chunked and stray bytes",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: cHunked\xaa\r\n\r\n0\r\n\r\n",
       {},
       ReadOutcome::kRefused,
       400},
      {"chunked twice without a comma",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked chunked\r\n\r\n0\r\n\r\n",
       {},
       ReadOutcome::kRefused,
       400},
      {"chunked with a parameter",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked;x=1\r\n\r\n0\r\n\r\n",
       {},
       ReadOutcome::kRefused,
       400},
      {"not http", "hello\r\n\r\n", {}, ReadOutcome::kRefused, 400},
      {"body too large", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", small,
       ReadOutcome::kRefused, 413},
      {"header too large", long_header, small, ReadOutcome::kRefused, 431},
      // Found by fuzzing: the request line and the fields each under the
      // limit, together over it.
      {"line and fields each under the limit", split_header, small, ReadOutcome::kRefused, 431},
      {"cut short in the header", "GET / HTTP/1.1\r\nHost:", {}, ReadOutcome::kClosed, 0},
      {"cut short in the body",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhel",
       {},
       ReadOutcome::kClosed,
       0},
  };
  // A missing Host, malformed coding lists and both length fields are refused with 400. An
  // unsupported coding such as gzip is refused with 501, and the size limits with 413 or 431.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = ReadRequestBytes(c.wire, c.options);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.status, c.status);
    // No outcome here may carry a request object, refused or closed.
    EXPECT_FALSE(outcome.request);
  }
}

}  // namespace
}  // namespace lorvane::http
