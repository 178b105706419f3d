// Hostile bytes over real sockets, through the whole server and route table:
// each row is a raw request and the answer it must get. After every row the
// server still serves a normal request on a new connection, and no table of
// the database has changed. New routes join by adding rows.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/submission_test.hpp"
#include "utils/base64.hpp"
#include "utils/hmac.hpp"
#include "utils/jwt.hpp"

using namespace lorvane;
using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// The status a row must get; kClosed: the connection ends without a reply.
constexpr int kClosed = 0;

// One row of a table: the raw bytes to send and how the connection must end. Run reads the fields
// and RunTable walks a vector of them in order.
struct Case {
  // Passed to SCOPED_TRACE, so a failure names its row.
  std::string name;
  std::string bytes;  // sent as they are
  // Either an HTTP status compared with the first reply, or kClosed, meaning no byte may arrive
  // before the close. Rows with abandon set are never read, so their status goes unchecked.
  int status;
  // After sending, end the sending side: a body or header that stops short.
  bool half_close = false;
  // After sending, go away at once with a reset; nothing is read.
  bool abandon = false;
};

// Content-Length is computed from body, so the framing always matches and only the body is
// hostile. extra_headers goes in before the blank line, so each header it holds must end in CRLF.
// For example, JsonPost("/x", "{}") ends "Content-Length: 2\r\n\r\n{}".
std::string JsonPost(std::string_view target, std::string_view body, std::string_view extra_headers = "") {
  return std::string("POST ") + std::string(target) +
         " HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

// Same layout as JsonPost, but with no body or Content-Length; the head ends at the blank line
// right after extra_headers.
std::string RawGet(std::string_view target, std::string_view extra_headers = "") {
  return std::string("GET ") + std::string(target) + " HTTP/1.1\r\nHost: a\r\n" + std::string(extra_headers) +
         "\r\n";
}

// A token with the given header and payload, signed with secret (HS256).
std::string SignedToken(std::string_view header, std::string_view payload, std::string_view secret) {
  // The signing input is base64url(header) "." base64url(payload), and the HMAC-SHA256 over that
  // text becomes the third part.
  std::string input = base64::EncodeURL(header) + "." + base64::EncodeURL(payload);
  auto signature = hmac::Sign(hmac::Digest::kSha256, secret, input);
  // If signing yields no value, the token ends in a dot followed by an empty signature part.
  return input + "." + base64::EncodeURL(signature.value_or(""));
}

// Fixture for the tables below. SetUp adds data that a stray write would touch, Checksums
// snapshots the database, Run sends one row, and RunTable checks the server and the database after
// each row.
class HostileInput : public lorvane::testing::SubmissionTest {
 protected:
  void SetUp() override {
    SubmissionTest::SetUp();
    // A tool to comment on, so that a request let through by mistake writes.
    Exec(
        "INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, "
        "description_detail, category, submitter_id, status, views, loves, created_at, updated_at) VALUES "
        "(1, 'tool', 'Alpha', 'https://example.com/a', 'short', 'long', 'Editor', 1, 'approved', 0, 0, "
        "NOW(), NOW())");
    // Files inside and outside the upload folder, and links out of it.
    fs::create_directories("uploads/images");
    // Paths are relative to the working directory. in.txt is the one file a /uploads request may
    // reach; the two secret.txt files are what the traversal rows try to reach.
    std::ofstream("uploads/images/in.txt") << "inside";
    std::ofstream("secret.txt") << "outside";
    fs::create_directories("outside-dir");
    std::ofstream("outside-dir/secret.txt") << "outside";
    // create_symlink fails if the link path already exists, so a link left by an earlier test is
    // removed first; remove on a missing path just returns false.
    fs::remove("uploads/images/out.txt");
    fs::remove("uploads/images/outdir");
    // out.txt points at secret.txt by an absolute path. outdir uses a relative target, which
    // resolves from uploads/images up two levels to outside-dir.
    fs::create_symlink(fs::absolute("secret.txt"), "uploads/images/out.txt");
    fs::create_symlink("../../outside-dir", "uploads/images/outdir");
  }

  // CHECKSUM TABLE of every table of the test database, by table name.
  std::map<std::string, std::string> Checksums() {
    // Builds a backquoted, comma-separated list so that one CHECKSUM TABLE statement covers all
    // tables; tables a and b become "`a`, `b`".
    std::string tables;
    for (const auto& name :
         Texts("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
               "TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")) {
      tables += (tables.empty() ? "`" : ", `") + name + "`";
    }
    std::map<std::string, std::string> sums;
    // If the query fails, the map comes back empty, and RunTable's ASSERT on the first snapshot
    // then stops the test.
    auto rows = Db().Query(Context::Background(), "CHECKSUM TABLE " + tables);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    if (!rows) return sums;
    for (const auto& row : *rows) {
      std::string table;
      std::optional<std::string> sum;
      EXPECT_TRUE(row.Scan(table, sum));
      // A NULL checksum is stored as the text "NULL", so such a table still compares equal to
      // itself across snapshots.
      sums[table] = sum.value_or("NULL");
    }
    return sums;
  }

  // Sends the row, checks its answer and that nothing follows it.
  void Run(const Case& c) {
    // Every expectation below, in Run, reports which row failed.
    SCOPED_TRACE(c.name);
    // A new connection for each row, so nothing one row leaves on its socket reaches the next.
    test::HttpConnection conn(Port());
    try {
      // The half_close rows then signal end of input, so the server sees a message that stops
      // short instead of waiting for more bytes.
      conn.SendRaw(c.bytes);
      if (c.half_close) conn.ShutdownSend();
      // Abandoned rows end here: nothing is read and their status is not checked. Only RunTable's
      // follow-up request and checksum comparison apply to them.
      if (c.abandon) return conn.Reset();
    } catch (const std::runtime_error&) {
      // The server may refuse and close before a large request is all sent.
    }
    try {
      // kClosed rows pass only if the server closes without sending any byte.
      if (c.status == kClosed) {
        EXPECT_EQ(conn.ReadUntilClose(), "");
        return;
      }
      // For framing rows that carry a smuggled second request, this reads only the first reply; a
      // second reply would appear in the ReadUntilClose below.
      auto res = conn.ReadResponse();
      EXPECT_EQ(res.status, c.status) << res.body;
      // At the end of input the server closes; a second reply would show here.
      try {
        // Half-closed rows already shut their sending side, so it is shut here only for the other
        // rows, letting the server see end of input and close.
        if (!c.half_close) conn.ShutdownSend();
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(conn.ReadUntilClose(), "");
    } catch (const std::runtime_error& e) {
      // A read error, such as the server dropping the connection when a reply was expected, is
      // recorded as a failure instead of ending the test, so later rows still run.
      ADD_FAILURE() << e.what();
    }
  }

  // For each row, in order: send it, then show with a fresh GET /tools/1 that the server still
  // answers, then compare every table's checksum with the snapshot taken before the row.
  void RunTable(const std::vector<Case>& cases) {
    auto before = Checksums();
    // An empty first snapshot means the checksum query failed, and every comparison below would
    // then pass with nothing to compare, so the test stops.
    ASSERT_FALSE(before.empty());
    for (const auto& c : cases) {
      Run(c);
      // Set again after Run's trace has closed, so the follow-up failures also name the row.
      SCOPED_TRACE(c.name);
      // The server carries on: a read through the whole stack answers.
      auto next = test::Fetch(Port(), {.target = "/tools/1"});
      EXPECT_EQ(next.status, 200) << next.body;
      // before[table] inserts an empty string for a table missing from the previous snapshot, so a
      // table that appears mid-run is reported as changed.
      auto after = Checksums();
      for (const auto& [table, sum] : after) {
        EXPECT_EQ(sum, before[table]) << table << " changed";
      }
      // Each row is compared with the snapshot taken just before it, so a change is reported for
      // the row that made it and not again for every later row.
      before = std::move(after);  // one report per row that writes
    }
  }
};

// Malformed request lines and headers, conflicting or broken body framing, truncated input and
// other protocols, all sent to one running server.
TEST_F(HostileInput, HttpSyntaxAndFraming) {
  // A complete request to the views route, which writes when it runs. If a framing row let it
  // through, the view count would change the checksum, and its reply would follow the first one.
  const std::string smuggled = "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n";
  // Used as a Content-Length that covers exactly the smuggled request, so one framing reads those
  // bytes as body and the other reads them as a second request.
  const std::string length = std::to_string(smuggled.size());
  // The optional fourth value is half_close and the fifth is abandon, as in the rows ending
  // "kClosed, true" or "kClosed, false, true".
  std::vector<Case> cases = {
      // Request lines.
      {"not a request", "NOT A REQUEST\r\n\r\n", 400},
      {"two spaces", "GET  /tools/1 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"word after version", "GET /tools/1 HTTP/1.1 x\r\nHost: a\r\n\r\n", 400},
      {"no version", "GET /tools/1\r\nHost: a\r\n\r\n", 400},
      {"bad version", "GET /tools/1 HTTP/x.y\r\nHost: a\r\n\r\n", 400},
      // Only 1.0 and 1.1 are read; the parser refuses other versions as malformed.
      {"HTTP/2.0 line", "GET /tools/1 HTTP/2.0\r\nHost: a\r\n\r\n", 400},
      {"HTTP/3.0 line", "GET /tools/1 HTTP/3.0\r\nHost: a\r\n\r\n", 400},
      {"bare LF line ends", "GET /tools/1 HTTP/1.1\nHost: a\n\n", 400},
      {"method with control byte", "GE\x01T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"lower-case method", "post /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 404},
      // NUL and control bytes.
      {"NUL in path", "GET /tools/1\0x HTTP/1.1\r\nHost: a\r\n\r\n"s, 400},
      {"tab in path", "GET /tools/\t1 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"DEL in path", "GET /tools/\x7f HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      // The id text goes to the database as a parameter, which reads its
      // leading digits: "1\0" finds tool 1, as "1abc" would.
      {"escaped NUL in path", RawGet("/tools/1%00"), 200},
      {"escaped control bytes in path", RawGet("/tools/%01%0d%0a"), 404},
      {"NUL in header value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: a\0b\r\n\r\n"s, 400},
      {"control byte in header value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: a\x01z\r\n\r\n", 400},
      {"CR alone in header value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: a\rb\r\n\r\n", 400},
      {"NUL in header name", "GET / HTTP/1.1\r\nHost: a\r\nX\0A: b\r\n\r\n"s, 400},
      {"space in header name", "GET / HTTP/1.1\r\nHost: a\r\nX A: b\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost: a\r\nX-A : b\r\n\r\n", 400},
      {"header without colon", "GET / HTTP/1.1\r\nHost: a\r\nX-A b\r\n\r\n", 400},
      // A folded line is read as part of the value, which HTTP allows.
      {"folded header line", "GET / HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 404},
      {"header line starting with space", "GET / HTTP/1.1\r\n Host: a\r\n\r\n", 400},
      // Bodies and their framing, on a route that writes when it runs.
      {"Content-Length and chunked",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: " + length +
           "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       400},
      {"two different Content-Lengths",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: " + length +
           "\r\n\r\n" + smuggled,
       400},
      {"Content-Length list", "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 0, 5\r\n\r\n", 400},
      {"negative Content-Length", "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n",
       400},
      {"signed Content-Length", "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: +0\r\n\r\n", 400},
      {"Content-Length past 64 bits",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
      {"Content-Length over the body limit",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 9999999999\r\n\r\n", 413},
      {"chunk size not hex",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
       400},
      {"negative chunk size",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n0\r\n\r\n",
       400},
      {"chunk size past 64 bits",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
       "10000000000000002\r\nab\r\n0\r\n\r\n",
       400},
      {"chunk over the body limit",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffff\r\nab", 413},
      {"chunk longer than its size",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n",
       400},
      {"body shorter than declared, then end of input",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nshort", kClosed, true},
      {"body shorter than declared, then gone",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nshort", kClosed, false, true},
      {"chunked body cut short, then end of input",
       "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", kClosed,
       true},
      {"header cut short, then end of input", "POST /tools/1/views HTTP/1.1\r\nHost: a\r\nContent-Le",
       kClosed, true},
      // Other protocols.
      {"HTTP/0.9 request", "GET /\r\n", 400, true},
      {"HTTP/0.9 request with a blank line", "GET /\r\n\r\n", 400},
      {"HTTP/2 preface", std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"), 400},
      {"TLS ClientHello",
       std::string("\x16\x03\x01\x00\x2f\x01\x00\x00\x2b\x03\x03", 11) + std::string(32, '\x11') +
           std::string("\x00\x00\x02\x13\x01\x01\x00", 7),
       400},
  };
  RunTable(cases);
}

// The 70 KiB and larger heads expect 431, while the 60 KiB URL and the 5000 fields expect 200, so
// the rows bracket where the head limit may lie.
TEST_F(HostileInput, OversizedHeads) {
  std::string many_fields;
  for (int i = 0; i < 12000; ++i) many_fields += "X-" + std::to_string(i) + ": v\r\n";  // about 110 KiB
  std::string under_limit;
  for (int i = 0; i < 5000; ++i) under_limit += "X-" + std::to_string(i) + ": v\r\n";  // about 44 KiB
  // Every head is a GET to /tools/1, which answers 200 when the head is accepted; the two passing
  // rows show that the route itself works.
  std::vector<Case> cases = {
      {"70 KiB URL", RawGet("/tools/" + std::string(70 * 1024, '1')), 431},
      {"70 KiB query", RawGet("/tools/1?q=" + std::string(70 * 1024, 'q')), 431},
      {"70 KiB header value", RawGet("/tools/1", "X-Big: " + std::string(70 * 1024, 'b') + "\r\n"), 431},
      {"70 KiB header name", RawGet("/tools/1", std::string(70 * 1024, 'N') + ": v\r\n"), 431},
      {"1 MiB header value", RawGet("/tools/1", "X-Big: " + std::string(1024 * 1024, 'b') + "\r\n"), 431},
      {"12000 header fields", RawGet("/tools/1", many_fields), 431},
      {"5000 header fields under the limit", RawGet("/tools/1", under_limit), 200},
      {"60 KiB URL under the limit", RawGet("/tools/1?q=" + std::string(60 * 1024, 'q')), 200},
  };
  RunTable(cases);
}

// Malformed or oversized JSON and form bodies sent to real routes, each expected to get 400 before
// anything is written.
TEST_F(HostileInput, JsonBodiesOnRealRoutes) {
  // Auth() entries hold header values of the form "Bearer <token>". The prefix is cut off to get
  // the bare token, which then goes into a full Authorization line for the raw requests.
  const std::string token = Auth()[0].second.substr(std::string("Bearer ").size());
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  // Everything a registration needs, with one field to spoil.
  auto registration = [](std::string_view username) {
    return R"({"username":")" + std::string(username) +
           R"(","email":"new@x.io","password":"secret1","email_password":"x","certify_password":"secret1"})";
  };
  // The value of content is 100000 opening brackets followed by as many closing ones: well-formed
  // except for its depth.
  std::string nested_array = R"({"content":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string nested_object;
  // Each pass adds {"a": so 20000 objects nest; after the innermost 1, 20000 braces close them.
  for (int i = 0; i < 20000; ++i) nested_object += R"({"a":)";
  nested_object += "1" + std::string(20000, '}');
  std::string keys = "{";
  // Keys k0 to k299999, each with the value 0: i=0 writes "k0":0 and i=1 writes ,"k1":0.
  for (int i = 0; i < 300000; ++i) keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  keys += "}";
  std::string same_key = "{";
  // The same password key 300000 times. Duplicate keys are valid JSON syntax, so the body is
  // hostile by its count of keys.
  for (int i = 0; i < 300000; ++i) same_key += i ? R"(,"password":"a")" : R"("password":"a")";
  same_key += "}";
  std::string form_keys;
  // Form body k0=0&k1=0&…, sent below to the login route with the form content type.
  for (int i = 0; i < 300000; ++i) form_keys += (i ? "&k" : "k") + std::to_string(i) + "=0";

  // The comment and submit rows carry a valid token, so they get past authentication to the body
  // checks.
  std::vector<Case> cases = {
      // Deep nesting.
      {"login, 100000 nested arrays", JsonPost("/auth/login", nested_array), 400},
      {"comment, 100000 nested arrays", JsonPost("/tools/1/comments", nested_array, auth), 400},
      {"register, 20000 nested objects", JsonPost("/auth/register", nested_object), 400},
      // Text that is not UTF-8, or not a character.
      {"register, invalid UTF-8", JsonPost("/auth/register", registration("bad\xff\xfe")), 400},
      {"register, overlong UTF-8", JsonPost("/auth/register", registration("\xc0\xae\xc0\xae")), 400},
      {"register, UTF-8 surrogate bytes", JsonPost("/auth/register", registration("\xed\xa0\x80")), 400},
      {"register, lone high surrogate", JsonPost("/auth/register", registration("a\\ud800")), 400},
      {"register, lone low surrogate", JsonPost("/auth/register", registration("a\\udc00b")), 400},
      {"comment, lone surrogate", JsonPost("/tools/1/comments", R"({"content":"x\ud800"})", auth), 400},
      {"comment, invalid UTF-8", JsonPost("/tools/1/comments", "{\"content\":\"x\x80\"}", auth), 400},
      // Wrong types.
      {"login, number for a name", JsonPost("/auth/login", R"({"username_or_email":5,"password":"x"})"), 400},
      {"login, list for a password", JsonPost("/auth/login", R"({"username_or_email":"a","password":["x"]})"),
       400},
      {"login, body is a list", JsonPost("/auth/login", R"(["username_or_email","password"])"), 400},
      {"login, body is a string", JsonPost("/auth/login", R"("x")"), 400},
      {"login, empty body", JsonPost("/auth/login", ""), 400},
      {"login, trailing garbage", JsonPost("/auth/login", R"({"username_or_email":"a","password":"b"} x)"),
       400},
      {"register, object for a name",
       JsonPost(
           "/auth/register",
           R"({"username":{"a":1},"email":"n@x.io","password":"secret1","email_password":"x","certify_password":"secret1"})"),
       400},
      {"comment, object for content", JsonPost("/tools/1/comments", R"({"content":{"a":1}})", auth), 400},
      {"comment, number for content", JsonPost("/tools/1/comments", R"({"content":1e999})", auth), 400},
      {"tool submit, text for tags",
       JsonPost(
           "/tools/submit",
           R"({"name":"n","link":"l","description":"d","description_detail":"dd","catagory":"c","tags":"x"})",
           auth),
       400},
      {"tool submit, numbers in tags",
       JsonPost(
           "/tools/submit",
           R"({"name":"n","link":"l","description":"d","description_detail":"dd","catagory":"c","tags":[1,2]})",
           auth),
       400},
      {"tool submit, null name",
       JsonPost("/tools/submit",
                R"({"name":null,"link":"l","description":"d","description_detail":"dd","catagory":"c"})",
                auth),
       400},
      // Many keys.
      {"register, 300000 keys", JsonPost("/auth/register", keys), 400},
      {"comment, 300000 keys", JsonPost("/tools/1/comments", keys, auth), 400},
      {"tool submit, 300000 keys", JsonPost("/tools/submit", keys, auth), 400},
      {"login, one key 300000 times", JsonPost("/auth/login", same_key), 400},
      {"login, 300000 form keys",
       "POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: " +
           std::to_string(form_keys.size()) + "\r\n\r\n" + form_keys,
       400},
  };
  RunTable(cases);
}

// Read routes with odd query values. Most rows expect 200 and three expect 500, and RunTable still
// requires that no table changes.
TEST_F(HostileInput, QueryStringsOnReadRoutes) {
  std::string many_categories;
  // Appends "&category=c0&category=c1…" 2000 times after the keyword.
  for (int i = 0; i < 2000; ++i) many_categories += "&category=c" + std::to_string(i);
  std::vector<Case> cases = {
      {"search, invalid UTF-8", RawGet("/tools/search?keyword=%ff%fe"), 200},
      {"search, overlong UTF-8", RawGet("/course/search?keyword=%c0%ae"), 200},
      {"search, NUL", RawGet("/projects/search?keyword=a%00b"), 200},
      {"search, LIKE wildcards", RawGet("/tools/search?keyword=%25%5f%5c"), 200},
      {"search, malformed escapes", RawGet("/tools/search?keyword=%zz%"), 200},
      // A negative page bound is refused rather than read as "no limit".
      {"list, negative page size", RawGet("/tools/profile?page_size=-1&page=-3"), 500},
      {"list, page size past 64 bits", RawGet("/tools/profile?page_size=99999999999999999999999"), 200},
      {"list, smallest cursor", RawGet("/course?limit=-5&cursor=-9223372036854775808"), 500},
      {"list, cursor not a number", RawGet("/projects/profile?cursor=%ff%00&limit=x"), 200},
      {"comments, odd cursor and limit", RawGet("/tools/1/comments?cursor=%ff&limit=-1"), 500},
      {"list, 2000 categories", RawGet("/course/search?keyword=a" + many_categories), 200},
  };
  RunTable(cases);
}

// The operator's endpoints take no input; whatever is sent changes nothing.
TEST_F(HostileInput, OperatorEndpoints) {
  // Health, readiness and metrics paths with stray queries, bodies and headers. The expected
  // statuses include 301 for the trailing slash and 404 for a POST to readiness and for metrics.
  std::vector<Case> cases = {
      {"health with a query", RawGet("/healthz?x=%ff%00&y"), 200},
      {"health, trailing slash", RawGet("/healthz/"), 301},
      {"readiness, a body", JsonPost("/readyz", R"({"x":1})"), 404},
      {"readiness, an over-long request id",
       "GET /readyz HTTP/1.1\r\nHost: a\r\nX-Request-Id: " + std::string(4000, 'r') + "\r\n\r\n", 200},
      {"metrics, off", RawGet("/metrics?name[]=x"), 404},
  };
  RunTable(cases);
}

// Upload requests whose multipart framing is broken or oversized. Each carries a valid token, so
// parsing decides the 400 rather than authentication.
TEST_F(HostileInput, MultipartBodies) {
  const std::string auth =
      "Authorization: Bearer " + Auth()[0].second.substr(std::string("Bearer ").size()) + "\r\n";
  // Captures auth by reference. Content-Length is computed from body, so only the multipart
  // content is malformed.
  auto upload = [&](std::string_view content_type, std::string_view body) {
    return "POST /api/upload/image HTTP/1.1\r\nHost: a\r\n" + auth +
           "Content-Type: " + std::string(content_type) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  // One file part with no closing delimiter; rows append "--XyZ--\r\n" when they want the body
  // closed.
  const std::string part =
      "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n\r\npng\r\n";
  std::string many_parts;
  // 100000 form fields of 54 bytes each, about 5.4 MB, then the closing delimiter, so the body is
  // well-formed except for its number of parts.
  for (int i = 0; i < 100000; ++i)
    many_parts += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
  many_parts += "--XyZ--\r\n";
  std::vector<Case> cases = {
      {"no boundary", upload("multipart/form-data", part + "--XyZ--\r\n"), 400},
      {"empty boundary", upload("multipart/form-data; boundary=", part + "--XyZ--\r\n"), 400},
      {"boundary of 2000 bytes", upload("multipart/form-data; boundary=" + std::string(2000, 'b'), part),
       400},
      {"no closing boundary", upload("multipart/form-data; boundary=XyZ", part), 400},
      {"no part head end", upload("multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: x"),
       400},
      {"NUL in the part head",
       upload("multipart/form-data; boundary=XyZ",
              "--XyZ\r\nContent-Disposition: form-data; name=\"im\0age\"\r\n\r\nx\r\n--XyZ--\r\n"s),
       400},
      {"100000 parts", upload("multipart/form-data; boundary=XyZ", many_parts), 400},
  };
  RunTable(cases);
}

// Every way of naming a path outside uploads must get 404, and so must the folder itself; only the
// plain file inside gets 200.
TEST_F(HostileInput, UploadPathsStayInsideTheFolder) {
  // The absolute path of the secret file, pasted after /uploads/ in two rows. The encoded row
  // drops the leading slash because %2F takes its place.
  const std::string absolute = fs::absolute("secret.txt").string();
  std::vector<Case> cases = {
      {"a file inside", RawGet("/uploads/images/in.txt"), 200},
      {"dot-dot", RawGet("/uploads/../secret.txt"), 404},
      {"encoded dots", RawGet("/uploads/%2e%2e/secret.txt"), 404},
      {"encoded dots and slash", RawGet("/uploads/images/%2e%2e%2f%2e%2e%2fsecret.txt"), 404},
      {"encoded slash", RawGet("/uploads/images/..%2F..%2Fsecret.txt"), 404},
      {"lower-case encoded slash", RawGet("/uploads/..%2fsecret.txt"), 404},
      {"upper-case escapes", RawGet("/uploads/%2E%2E%2Fsecret.txt"), 404},
      {"double-encoded dots", RawGet("/uploads/%252e%252e/secret.txt"), 404},
      {"backslashes", RawGet("/uploads/images\\..\\..\\secret.txt"), 404},
      {"encoded backslashes", RawGet("/uploads/images%5c..%5c..%5csecret.txt"), 404},
      {"encoded NUL", RawGet("/uploads/images/in.txt%00.png"), 404},
      {"overlong UTF-8 dots", RawGet("/uploads/%c0%ae%c0%ae/secret.txt"), 404},
      {"overlong UTF-8 slash", RawGet("/uploads/images/..%c0%af..%c0%afsecret.txt"), 404},
      {"absolute path", RawGet("/uploads/" + absolute), 404},
      {"encoded absolute path", RawGet("/uploads/%2F" + absolute.substr(1)), 404},
      {"link to a file outside", RawGet("/uploads/images/out.txt"), 404},
      {"link to a folder outside", RawGet("/uploads/images/outdir/secret.txt"), 404},
      {"the folder itself", RawGet("/uploads/images"), 404},
      {"malformed escape", RawGet("/uploads/%zz/secret.txt"), 404},
  };
  RunTable(cases);
}

// Each row changes one thing about an otherwise good token and expects 401 on the comment route.
// The comment count after the table ties the refusals to the tokens.
TEST_F(HostileInput, TamperedTokensOnAWriteRoute) {
  const std::string secret = lorvane::testing::kTestSecret;
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  // exp is pasted in as raw JSON text, so rows can pass a number, a quoted string or any other
  // literal; the role is admin.
  auto claims = [](std::string_view user_id, std::string_view exp) {
    return R"({"user_id":)" + std::string(user_id) + R"(,"username":"alice","role":"admin","exp":)" +
           std::string(exp) + "}";
  };
  // An expiry one hour ahead, in seconds since the epoch.
  const std::string later = std::to_string(std::time(nullptr) + 3600);
  // The reference token: HS256, signed with the test secret, user 1, and not expired.
  const std::string good = SignedToken(hs256, claims("1", later), secret);
  auto comment = [](const std::string& token) {
    return JsonPost("/tools/1/comments", R"({"content":"written"})",
                    "Authorization: Bearer " + token + "\r\n");
  };
  // Split points of good: first_dot ends the header, and second_dot, found from the end, starts
  // the signature, so rows can replace one part and keep the others.
  auto first_dot = good.find('.');
  auto second_dot = good.rfind('.');
  std::vector<Case> cases = {
      {"alg none, no signature",
       comment(base64::EncodeURL(R"({"alg":"none","typ":"JWT"})") + "." +
               base64::EncodeURL(claims("1", later)) + "."),
       401},
      {"alg none, signature kept",
       comment(base64::EncodeURL(R"({"alg":"none","typ":"JWT"})") + good.substr(first_dot)), 401},
      {"alg None", comment(SignedToken(R"({"alg":"None"})", claims("1", later), secret)), 401},
      {"alg RS256", comment(SignedToken(R"({"alg":"RS256"})", claims("1", later), secret)), 401},
      {"no alg", comment(SignedToken(R"({"typ":"JWT"})", claims("1", later), secret)), 401},
      {"wrong key", comment(SignedToken(hs256, claims("1", later), "another-secret")), 401},
      {"empty key", comment(SignedToken(hs256, claims("1", later), "")), 401},
      {"payload swapped",
       comment(good.substr(0, first_dot + 1) + base64::EncodeURL(claims("2", later)) +
               good.substr(second_dot)),
       401},
      {"expired", comment(SignedToken(hs256, claims("1", "1000000000"), secret)), 401},
      {"not valid yet",
       comment(SignedToken(hs256, R"({"user_id":1,"username":"alice","role":"user","nbf":)" + later + "}",
                           secret)),
       401},
      {"user id as text", comment(SignedToken(hs256, claims("\"1\"", later), secret)), 401},
      {"user id as fraction", comment(SignedToken(hs256, claims("1.5", later), secret)), 401},
      {"user id past 64 bits", comment(SignedToken(hs256, claims("18446744073709551616", later), secret)),
       401},
      {"expiry as text", comment(SignedToken(hs256, claims("1", "\"" + later + "\""), secret)), 401},
      {"username as number",
       comment(SignedToken(hs256, R"({"user_id":1,"username":5,"role":"user","exp":)" + later + "}", secret)),
       401},
      {"payload a list", comment(SignedToken(hs256, "[1]", secret)), 401},
      {"payload not JSON", comment(SignedToken(hs256, "{", secret)), 401},
      {"padded signature", comment(good + "="), 401},
      {"padded header", comment(good.substr(0, first_dot) + "==" + good.substr(first_dot)), 401},
      {"standard base64 alphabet", comment(good.substr(0, second_dot + 1) + "+/+/"), 401},
      {"four parts", comment(good + ".x"), 401},
      {"two parts", comment(good.substr(0, second_dot)), 401},
      {"empty token", comment(""), 401},
      {"bearer only", JsonPost("/tools/1/comments", R"({"content":"written"})", "Authorization: Bearer\r\n"),
       401},
      {"60 KiB token", comment(good.substr(0, second_dot + 1) + std::string(60 * 1024, 'A')), 401},
      {"60 KiB payload",
       comment(SignedToken(
           hs256, R"({"user_id":1,"x":")" + std::string(45 * 1024, 'x') + R"(","exp":)" + later + "}",
           "another-secret")),
       401},
  };
  RunTable(cases);
  // The same request with the untampered token does write: the rows above
  // were refused for their tokens, not for anything else.
  test::HttpConnection conn(Port());
  // Sent outside RunTable, so no checksum comparison applies; this request is expected to write.
  conn.SendRaw(comment(good));
  auto res = conn.ReadResponse();
  EXPECT_EQ(res.status, 200) << res.body;
  // Exactly one comment: the table rows added none, and this request added one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comments"), 1);
}

}  // namespace

namespace {

// The login log line carries the name the client sent; control bytes in it
// must not end the line and forge another.
TEST_F(HostileInput, ClientTextStaysOnItsLogLine) {
  ::testing::internal::CaptureStderr();
  // The JSON escapes decode to a real newline, carriage return and ESC inside the name, around
  // text shaped like a log line.
  auto res =
      PostJson("/auth/login",
               R"({"username_or_email":"x\n2026/01/01 00:00:00 Server exited\r\u001b[2K","password":"p"})");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.status, 401);
  // The log line must show those bytes as \x0a, \x0d and \x1b escapes, which keeps the injected
  // text on the login line.
  EXPECT_NE(err.find(R"(Login attempt: username_or_email=x\x0a2026/01/01 00:00:00 Server exited\x0d\x1b[2K)"),
            std::string::npos)
      << err;
  // A raw newline followed by the injected text would mean a forged line reached the log.
  EXPECT_EQ(err.find("\nServer exited"), std::string::npos) << err;
  // No raw ESC byte may reach stderr, so the terminal erase sequence cannot act.
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

}  // namespace
