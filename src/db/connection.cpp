#include "db/connection.hpp"

#include <fmt/format.h>
#include <mysql.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "db/errors.hpp"

namespace lorvane::db {
namespace {

void InitClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

unsigned Seconds(std::chrono::seconds s) {
  return static_cast<unsigned>(std::min<std::int64_t>(s.count(), std::numeric_limits<unsigned>::max()));
}

Error Failed(Connection& c, Error error) {
  if (IsUnavailable(error)) c.broken = true;
  return error;
}

}  // namespace

Connection::~Connection() {
  for (auto& entry : statements) mysql_stmt_close(entry.second.stmt);
  if (mysql) mysql_close(mysql);
}

Error Connection::Fail() {
  return Failed(*this, ClientError(mysql_error(mysql), static_cast<int>(mysql_errno(mysql))));
}

Error Connection::Fail(MYSQL_STMT* stmt) {
  return Failed(*this, ClientError(mysql_stmt_error(stmt), static_cast<int>(mysql_stmt_errno(stmt))));
}

constexpr const char* kStrictMode =
    "SET SESSION sql_mode = 'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";

namespace {

// The rows of a SHOW statement as name and value, over the plain protocol.
Result<std::vector<std::pair<std::string, std::string>>> ShowPairs(Connection& c, const char* sql) {
  if (mysql_query(c.mysql, sql) != 0) return c.Fail();
  MYSQL_RES* res = mysql_store_result(c.mysql);
  if (res == nullptr) return c.Fail();
  std::vector<std::pair<std::string, std::string>> out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    if (mysql_num_fields(res) >= 2 && row[0] && row[1]) out.emplace_back(row[0], row[1]);
  }
  mysql_free_result(res);
  return out;
}

// Whether the server is a Galera node: MySQL has no wsrep_on at all, a plain
// MariaDB has it OFF.
Result<bool> IsClusterNode(Connection& c) {
  auto rows = ShowPairs(c, "SHOW GLOBAL VARIABLES LIKE 'wsrep\\_on'");
  if (!rows) return rows.error();
  return !rows->empty() && rows->front().second == "ON";
}

}  // namespace

Result<void> CheckNode(Connection& c) {
  if (!c.cluster) return {};
  auto rows = ShowPairs(c,
                        "SHOW GLOBAL STATUS WHERE Variable_name IN "
                        "('wsrep_ready', 'wsrep_cluster_status', 'wsrep_local_state_comment')");
  if (!rows) return rows.error();
  std::string ready, cluster, state;
  for (const auto& [name, value] : *rows) {
    if (name == "wsrep_ready") ready = value;
    if (name == "wsrep_cluster_status") cluster = value;
    if (name == "wsrep_local_state_comment") state = value;
  }
  if (ready == "ON" && cluster == "Primary" && state == "Synced") return {};
  c.broken = true;
  return Error{fmt::format("the database node is not ready (state {}, component {})",
                           state.empty() ? "?" : state, cluster.empty() ? "?" : cluster),
               kNodeNotReady, ErrorKind::Unavailable};
}

Result<std::unique_ptr<Connection>> Connect(const DataSource& ds, std::size_t node) {
  InitClientLibrary();
  auto c = std::make_unique<Connection>();
  c->mysql = mysql_init(nullptr);
  if (c->mysql == nullptr) return Error{"cannot set up a database connection: out of memory"};

  unsigned protocol = MYSQL_PROTOCOL_TCP;
  // Bounds the connect attempt when the host does not answer at all.
  unsigned timeout = Seconds(ds.connect_timeout);
  unsigned local_infile = 0;
  my_bool reconnect = 0;  // a silent reconnect would lose session state
  mysql_options(c->mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(c->mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(c->mysql, MYSQL_OPT_LOCAL_INFILE, &local_infile);
  mysql_options(c->mysql, MYSQL_OPT_RECONNECT, &reconnect);

  std::string charset = ds.charset;
  if (charset.empty() && !ds.collation.empty()) charset = ds.collation.substr(0, ds.collation.find('_'));
  if (charset.empty()) charset = "utf8mb4";
  mysql_options(c->mysql, MYSQL_SET_CHARSET_NAME, charset.c_str());
  // Every new connection runs these, so each pooled connection gets the
  // collation, the statement limit and the strict mode, not only the one
  // that start-up talks to.
  // Strict whatever the server's default: a lax mode cuts an over-long text
  // to its column (and a bad number to 0) with only a warning, so a stored
  // value would differ from the one that was checked.
  mysql_options(c->mysql, MYSQL_INIT_COMMAND, kStrictMode);
  if (!ds.collation.empty()) {
    std::string names = "SET NAMES " + charset + " COLLATE " + ds.collation;
    mysql_options(c->mysql, MYSQL_INIT_COMMAND, names.c_str());
  }
  auto limit_ms = ds.max_statement_time.count();
  std::string limit =
      fmt::format("SET SESSION max_statement_time = {}.{:03}", limit_ms / 1000, limit_ms % 1000);
  mysql_options(c->mysql, MYSQL_INIT_COMMAND, limit.c_str());
  unsigned read_timeout = Seconds(ds.read_timeout);
  unsigned write_timeout = Seconds(ds.write_timeout);
  mysql_options(c->mysql, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_options(c->mysql, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);

  const char* database = ds.database.empty() ? nullptr : ds.database.c_str();
  const Address& address = ds.nodes.at(node);
  c->node = node;
  if (mysql_real_connect(c->mysql, address.host.c_str(), ds.user.c_str(), ds.password.c_str(), database,
                         address.port, nullptr, 0) == nullptr) {
    return ConnectError(mysql_error(c->mysql), static_cast<int>(mysql_errno(c->mysql)));
  }
  c->id = mysql_thread_id(c->mysql);
  c->created = c->returned = Clock::now();

  // A Galera node is used only while it is ready, and reads on it wait for
  // the writes the cluster committed before them (unless the data source
  // says otherwise). Other servers skip both.
  auto cluster = IsClusterNode(*c);
  if (!cluster) return ConnectError(cluster.error().message, cluster.error().code);
  c->cluster = *cluster;
  if (c->cluster) {
    if (auto ready = CheckNode(*c); !ready) return ready.error();
    std::string sync = fmt::format("SET SESSION wsrep_sync_wait = {}", ds.wsrep_sync_wait.value_or(1));
    if (auto set = RunControl(*c, sync); !set) return ConnectError(set.error().message, set.error().code);
  }
  return c;
}

Result<void> Ping(Connection& c) {
  if (mysql_ping(c.mysql) != 0) return c.Fail();
  return {};
}

bool InTransaction(const Connection& c) {
  unsigned status = 0;
  if (mariadb_get_infov(c.mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

// Any reply carries the session's status flags.
bool TransactionOpen(Connection& c) { return RunControl(c, "DO 0") && InTransaction(c); }

bool SocketLooksAlive(const Connection& c) {
  my_socket fd = mysql_get_socket(c.mysql);
  if (fd < 0) return false;
  char byte;
  ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace lorvane::db
