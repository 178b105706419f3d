/*
 * Tests ParseDataSource. It reads user[:password]@tcp(address list)/database?parameters into the
 * user, password, nodes, database, options and time limits. Malformed text is refused with a
 * message naming the failing part. The default URL from config is parsed too, so that default is a
 * valid data source.
 */
#include "db/dsn.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"

namespace lorvane::db {
namespace {

TEST(ParseDataSource, ReadsTheDefaultDataSource) {
  // The default asks for parseTime and loc=Local, hence parse_time true and utc false.
  auto ds = ParseDataSource(config::kDefaultDatabaseURL);
  ASSERT_TRUE(ds.ok()) << ds.error().message;
  EXPECT_EQ(ds->user, "root");
  EXPECT_EQ(ds->password, "");
  ASSERT_EQ(ds->nodes.size(), 1u);
  EXPECT_EQ(ds->nodes[0].host, "127.0.0.1");
  EXPECT_EQ(ds->nodes[0].port, 3306u);
  EXPECT_FALSE(ds->wsrep_sync_wait);
  EXPECT_EQ(ds->database, "lorvane");
  EXPECT_TRUE(ds->parse_time);
  EXPECT_FALSE(ds->utc);
  EXPECT_EQ(ds->charset, "utf8mb4");
  EXPECT_EQ(ds->collation, "utf8mb4_unicode_ci");
}

// One accepted text with the fields it must yield, for a single node.
struct GoodCase {
  std::string_view text;
  std::string user, password, host;
  unsigned port;
  std::string database;
  bool parse_time, utc;
};

TEST(ParseDataSource, AcceptsWellFormedText) {
  const GoodCase cases[] = {
      {"app:secret@tcp(db.example:3307)/shop", "app", "secret", "db.example", 3307, "shop", false, true},
      // The password may hold '@', ':' and '/': credentials end at the last "@tcp(".
      {"app:p@ss:w/rd@tcp(10.0.0.1:3306)/shop", "app", "p@ss:w/rd", "10.0.0.1", 3306, "shop", false, true},
      {"app@tcp(host)/shop?parseTime=false&loc=UTC", "app", "", "host", 3306, "shop", false, true},
      {"@tcp()/?parseTime=1&loc=Local", "", "", "127.0.0.1", 3306, "", true, false},
      {"u:@tcp([::1]:3310)/d?parseTime=true&", "u", "", "::1", 3310, "d", true, true},
      {"u@tcp(h:1)/d?loc=%4Cocal", "u", "", "h", 1, "d", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto ds = ParseDataSource(c.text);
    ASSERT_TRUE(ds.ok()) << ds.error().message;
    EXPECT_EQ(ds->user, c.user);
    EXPECT_EQ(ds->password, c.password);
    ASSERT_EQ(ds->nodes.size(), 1u);
    EXPECT_EQ(ds->nodes[0].host, c.host);
    EXPECT_EQ(ds->nodes[0].port, c.port);
    EXPECT_EQ(ds->database, c.database);
    EXPECT_EQ(ds->parse_time, c.parse_time);
    EXPECT_EQ(ds->utc, c.utc);
  }
}

TEST(ParseDataSource, RefusesMalformedTextAndUnknownParameters) {
  using namespace std::string_view_literals;
  // Each message is matched exactly. An unknown parameter name gets no "invalid DSN" prefix,
  // unlike every other refusal. Ports above 65535 and empty ports, a slash in the database name,
  // and charset or collation values holding ';' or a space are all refused. Time parameters need a
  // whole number and a unit. wsrepSyncWait refuses 16, a word and an empty value. A repeated
  // address or any NUL byte is refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "invalid DSN: expected user[:password]@tcp(host:port)/database"},
      {"root@localhost/lorvane", "invalid DSN: expected user[:password]@tcp(host:port)/database"},
      {"root@tcp(127.0.0.1:3306/lorvane", "invalid DSN: missing ')' after the address"},
      {"root@tcp(127.0.0.1:3306)lorvane", "invalid DSN: missing the slash separating the database name"},
      {"root@tcp(127.0.0.1:3306)", "invalid DSN: missing the slash separating the database name"},
      {"root@tcp(127.0.0.1:abc)/x", "invalid DSN: invalid port \"abc\""},
      {"root@tcp(127.0.0.1:70000)/x", "invalid DSN: invalid port \"70000\""},
      {"root@tcp(127.0.0.1:)/x", "invalid DSN: invalid port \"\""},
      {"root@tcp(127.0.0.1)/a/b", "invalid DSN: malformed database name \"a/b\""},
      {"root@tcp(h)/x?foo=bar", "unknown parameter \"foo\""},
      {"root@tcp(h)/x?parseTime=true&timeout=5s", "unknown parameter \"timeout\""},
      {"root@tcp(h)/x?parseTime", "invalid DSN: parameter \"parseTime\" has no value"},
      {"root@tcp(h)/x?parseTime=yes", "invalid DSN: invalid value \"yes\" for parameter \"parseTime\""},
      {"root@tcp(h)/x?loc=Asia%2FShanghai",
       "invalid DSN: unsupported value \"Asia/Shanghai\" for parameter \"loc\" (use Local or UTC)"},
      {"root@tcp(h)/x?loc=%ZZ", "invalid DSN: malformed value for parameter \"loc\""},
      {"root@tcp(h)/x?charset=utf8mb4;DROP",
       "invalid DSN: invalid value \"utf8mb4;DROP\" for parameter \"charset\""},
      {"root@tcp(h)/x?collation=a%20b", "invalid DSN: invalid value \"a b\" for parameter \"collation\""},
      {"root@tcp(h)/x?readTimeout=30", "invalid DSN: invalid value \"30\" for parameter \"readTimeout\""},
      {"root@tcp(h)/x?writeTimeout=1500ms",
       "invalid DSN: invalid value \"1500ms\" for parameter \"writeTimeout\""},
      {"root@tcp(h)/x?maxStatementTime=-1s",
       "invalid DSN: invalid value \"-1s\" for parameter \"maxStatementTime\""},
      {"root@tcp(h)/x?maxStatementTime=2.5s",
       "invalid DSN: invalid value \"2.5s\" for parameter \"maxStatementTime\""},
      {"root@tcp(h)/x?maxStatementTime=s",
       "invalid DSN: invalid value \"s\" for parameter \"maxStatementTime\""},
      {"root@tcp(a:1,,b:2)/x", "invalid DSN: empty entry in the address list \"a:1,,b:2\""},
      {"root@tcp(a:1,)/x", "invalid DSN: empty entry in the address list \"a:1,\""},
      {"root@tcp(,a:1)/x", "invalid DSN: empty entry in the address list \",a:1\""},
      {"root@tcp(a:1,b:x)/x", "invalid DSN: invalid port \"x\""},
      {"root@tcp(a:1,b:2,a:1)/x", "invalid DSN: address \"a:1\" listed twice"},
      {"root@tcp(h)/x?wsrepSyncWait=16", "invalid DSN: invalid value \"16\" for parameter \"wsrepSyncWait\""},
      {"root@tcp(h)/x?wsrepSyncWait=on", "invalid DSN: invalid value \"on\" for parameter \"wsrepSyncWait\""},
      {"root@tcp(h)/x?wsrepSyncWait=", "invalid DSN: invalid value \"\" for parameter \"wsrepSyncWait\""},
      // Found by fuzzing: a NUL would reach the client library as the end of
      // the host or database name.
      {"root@tcp(\0[::1]:3307)/x"sv, "invalid DSN: the text holds a NUL byte"},
      {"root:pw@tcp(h)/lorvane\0_other"sv, "invalid DSN: the text holds a NUL byte"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto ds = ParseDataSource(text);
    ASSERT_FALSE(ds.ok());
    // The full message is compared, so any change to its wording fails these cases.
    EXPECT_EQ(ds.error().message, message);
  }
}

TEST(ParseDataSource, ListsTheNodesOfAClusterInOrder) {
  // Nodes keep the order of the list, the bare db2 takes port 3306, and wsrepSyncWait accepts 3.
  auto ds = ParseDataSource("app:pw@tcp(127.0.0.1:3430,db2,[::1]:3432)/lorvane?wsrepSyncWait=3");
  ASSERT_TRUE(ds.ok()) << ds.error().message;
  const std::vector<Address> want{{"127.0.0.1", 3430}, {"db2", 3306}, {"::1", 3432}};
  EXPECT_EQ(ds->nodes, want);
  EXPECT_EQ(ds->password, "pw");
  EXPECT_EQ(ds->database, "lorvane");
  EXPECT_EQ(ds->wsrep_sync_wait, 3);

  auto off = ParseDataSource("root@tcp(h:1,h:2)/x?wsrepSyncWait=0");
  ASSERT_TRUE(off.ok()) << off.error().message;
  EXPECT_EQ(off->nodes.size(), 2u);  // one host, two ports: two nodes
  EXPECT_EQ(off->wsrep_sync_wait, 0);
}

TEST(ParseDataSource, TimeLimitsHaveDefaultsAndParameters) {
  using namespace std::chrono_literals;
  // Without parameters the read and write timeouts are 30s and the statement limit is 20s.
  auto plain = ParseDataSource("root@tcp(h)/x");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->read_timeout, 30s);
  EXPECT_EQ(plain->write_timeout, 30s);
  EXPECT_EQ(plain->max_statement_time, 20s);

  auto set = ParseDataSource("root@tcp(h)/x?readTimeout=2m&writeTimeout=5s&maxStatementTime=1500ms");
  ASSERT_TRUE(set.ok()) << set.error().message;
  EXPECT_EQ(set->read_timeout, 120s);
  EXPECT_EQ(set->write_timeout, 5s);
  EXPECT_EQ(set->max_statement_time, 1500ms);

  // A bare 0 is accepted without a unit, unlike readTimeout=30, which the refusal cases reject.
  auto off = ParseDataSource("root@tcp(h)/x?readTimeout=0&writeTimeout=0&maxStatementTime=0");
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->read_timeout, 0s);
  EXPECT_EQ(off->max_statement_time, 0ms);
}

}  // namespace
}  // namespace lorvane::db
