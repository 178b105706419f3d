/*
 * Gives each test binary its own MariaDB database on the local test server, starting that server
 * through scripts/db.sh when a ping fails and loading db/schema.sql with the mariadb client.
 * SharedTestDatabase creates the database on first use and SharedDatabase opens one pool on it;
 * both are function statics kept until exit, when the TestDatabase destructor drops the database.
 * DatabaseTest::SetUp runs ResetTables through that pool before each test, truncating only tables
 * that show use.
 */
#include "support/test_database.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace lorvane::testing {
namespace {

std::string ClientArgs() {
  return fmt::format("--no-defaults --protocol=tcp -h127.0.0.1 -P{} -uroot", TestDbPort());
}

// Exit status of a shell command, or -1 when it could not run.
int Run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal also reports -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Result<void> EnsureServer() {
  std::string ping = fmt::format("mariadb-admin {} ping >/dev/null 2>&1", ClientArgs());
  if (Run(ping) == 0) return {};
  std::string start = fmt::format("'{}/scripts/db.sh' start test {}", LORVANE_SOURCE_DIR, TestDbPort());
  if (Run(start) != 0 || Run(ping) != 0) {
    return Error{
        fmt::format("test MariaDB on port {} is not reachable and could not be started", TestDbPort())};
  }
  return {};
}

// Database names allow letters, digits and '_' here, within MariaDB's 64.
std::string DatabaseName(std::string_view name) {
  std::string clean;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    clean += ok ? c : '_';
  }
  // The "lorvane_t_" prefix and the separator take 11 characters, so within 64 at least 13 remain
  // for the pid; e.g. "binding-test" becomes "binding_test".
  if (clean.size() > 40) clean.resize(40);
  return fmt::format("lorvane_t_{}_{}", clean, ::getpid());
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out += c;
    // A backtick inside is doubled, e.g. a`b becomes `a``b`.
    if (c == '`') out += '`';
  }
  return out + "`";
}

}  // namespace

unsigned TestDbPort() {
  const char* value = std::getenv("LORVANE_TEST_DB_PORT");
  if (value != nullptr && *value != '\0') {
    // strtoul stops at the first non-digit, so "3399x" reads as 3399; text without leading digits,
    // 0, and values from 65536 up fall back to the default.
    unsigned port = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    if (port > 0 && port < 65536) return port;
  }
  return 3398;
}

Result<void> RunSqlAsRoot(std::string_view database, std::string_view sql) {
  std::string command = fmt::format("mariadb {} {}", ClientArgs(), database);
  FILE* pipe = ::popen(command.c_str(), "w");
  if (pipe == nullptr) return Error{"cannot start the mariadb client"};
  // The SQL goes to the client's standard input; the client's exit status, read through pclose,
  // decides the result.
  std::fwrite(sql.data(), 1, sql.size(), pipe);
  int status = ::pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Error{fmt::format("mariadb client failed running: {}", sql)};
  }
  return {};
}

Result<std::unique_ptr<TestDatabase>> TestDatabase::Create(std::string_view name) {
  if (auto r = EnsureServer(); !r) return r.error();
  std::string db = DatabaseName(name);
  auto created =
      RunSqlAsRoot("", fmt::format("DROP DATABASE IF EXISTS {0}; CREATE DATABASE {0} CHARACTER SET "
                                   "utf8mb4 COLLATE utf8mb4_unicode_ci;",
                                   db));
  if (!created) return created.error();
  std::string load = fmt::format("mariadb {} {} < '{}/db/schema.sql'", ClientArgs(), db, LORVANE_SOURCE_DIR);
  if (Run(load) != 0) return Error{"loading db/schema.sql into " + db + " failed"};
  std::string dsn = fmt::format(
      "root@tcp(127.0.0.1:{})/{}?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci",
      TestDbPort(), db);
  return std::unique_ptr<TestDatabase>(new TestDatabase(db, dsn));
}

// A failed drop is ignored, as a destructor cannot report it.
TestDatabase::~TestDatabase() { (void)RunSqlAsRoot("", "DROP DATABASE IF EXISTS " + name_ + ";"); }

TestDatabase& SharedTestDatabase() {
  static std::unique_ptr<TestDatabase> shared = [] {
    auto created = TestDatabase::Create(program_invocation_short_name);
    if (!created) {
      std::fprintf(stderr, "cannot create the test database: %s\n", created.error().message.c_str());
      std::exit(1);
    }
    return std::move(*created);
  }();
  return *shared;
}

std::shared_ptr<db::Database> SharedDatabase() {
  static std::shared_ptr<db::Database> shared = [] {
    auto opened = db::Database::Open(SharedTestDatabase().Dsn());
    if (!opened) {
      std::fprintf(stderr, "cannot open the test database: %s\n", opened.error().message.c_str());
      std::exit(1);
    }
    return *opened;
  }();
  return shared;
}

Result<void> ResetTables(db::Database& db) {
  auto conn = db.Acquire(Context::Background());
  if (!conn) return conn.error();
  // COALESCE turns a NULL counter into 1, so a table without one counts as untouched unless it
  // holds rows; a counter above 1 marks a table that took inserts even if its rows are gone.
  auto tables = conn->Query(
      "SELECT TABLE_NAME, COALESCE(AUTO_INCREMENT, 1) FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'");
  if (!tables) return tables.error();
  if (tables->empty()) return {};

  // TRUNCATE is slow next to a test, so only the tables a test touched get
  // it: those whose key counter has moved, or that hold rows.
  std::vector<std::string> names;
  std::vector<bool> touched;
  std::string probe;
  for (const auto& row : *tables) {
    std::string table;
    std::int64_t next_key = 1;
    if (auto r = row.Scan(table, next_key); !r) return r;
    if (!probe.empty()) probe += " UNION ALL ";
    // All tables are checked in one query, e.g. "SELECT 0, EXISTS(SELECT 1 FROM `users`) UNION ALL
    // SELECT 1, ...", whose first column gives the index back into names.
    probe +=
        "SELECT " + std::to_string(names.size()) + ", EXISTS(SELECT 1 FROM " + QuoteIdentifier(table) + ")";
    names.push_back(table);
    touched.push_back(next_key > 1);
  }
  auto filled = conn->Query(probe);
  if (!filled) return filled.error();
  for (const auto& row : *filled) {
    std::int64_t index = 0;
    bool has_rows = false;
    if (auto r = row.Scan(index, has_rows); !r) return r;
    if (has_rows) touched.at(static_cast<std::size_t>(index)) = true;
  }

  // The session setting keeps to this connection, so all statements use it.
  if (auto r = conn->Exec("SET FOREIGN_KEY_CHECKS = 0"); !r) return r.error();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!touched[i]) continue;
    // TRUNCATE also restarts the key counter at 1; with checks off, the order of tables does not
    // matter for foreign keys.
    if (auto r = conn->Exec("TRUNCATE TABLE " + QuoteIdentifier(names[i])); !r) return r.error();
  }
  if (auto r = conn->Exec("SET FOREIGN_KEY_CHECKS = 1"); !r) return r.error();
  return {};
}

void DatabaseTest::SetUp() {
  auto reset = ResetTables(Db());
  // A failed reset aborts the test before its body runs.
  ASSERT_TRUE(reset.ok()) << reset.error().message;
}

Result<void> EnsurePortFree(unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* any = reinterpret_cast<const sockaddr*>(&address);
  auto in_use = [port](std::string_view why) {
    return Error{
        fmt::format("port {} on 127.0.0.1 is in use ({}): stop what runs there, or pick another "
                    "LORVANE_TEST_DB_PORT (this test uses it + 1 and + 2)",
                    port, why)};
  };

  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return Error{fmt::format("cannot check port {}: no socket", port)};
  bool answered = ::connect(probe, any, sizeof address) == 0;
  ::close(probe);
  if (answered) return in_use("something accepts connections");

  int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bound < 0) return Error{fmt::format("cannot check port {}: no socket", port)};
  int on = 1;
  ::setsockopt(bound, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a closed server's TIME_WAIT is no user
  // Binding catches a port held without listening, which the connect above would miss.
  bool free = ::bind(bound, any, sizeof address) == 0;
  ::close(bound);
  if (!free) return in_use("it cannot be bound");
  return {};
}

int RunDbScript(const std::string& args) {
  // Returns std::system's raw wait status, so 0 still means success but a nonzero exit code is not
  // shifted down.
  return std::system(fmt::format("'{}/scripts/db.sh' {} >/dev/null 2>&1", LORVANE_SOURCE_DIR, args).c_str());
}

}  // namespace lorvane::testing
