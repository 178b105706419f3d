#pragma once
// Inside the database layer: one client connection with its prepared
// statements, and the statements that run on it (statement.cpp). The client
// library's types are only named here; mysql.h stays in the .cpp files.

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/database.hpp"
#include "db/dsn.hpp"
#include "utils/result.hpp"

struct st_mysql;
struct st_mysql_stmt;

namespace lorvane::db {

using Clock = std::chrono::steady_clock;

struct Connection {
  st_mysql* mysql = nullptr;
  Clock::time_point created;
  Clock::time_point returned;
  unsigned long id = 0;  // the server's connection id, for KILL QUERY
  std::size_t node = 0;  // which of the data source's nodes it talks to
  bool cluster = false;  // the server is a Galera node
  // Set when the server went away or the protocol state is unknown: such a
  // connection is dropped instead of going back to the pool.
  bool broken = false;
  // Set (from the cancelling thread) when a KILL QUERY was asked for this
  // connection. It may still arrive after the statement has ended, so the
  // connection is dropped rather than handed to another request.
  std::atomic<bool> kill_requested{false};

  struct CachedStatement {
    st_mysql_stmt* stmt;
    std::list<std::string>::iterator recency;
  };
  std::list<std::string> recency;  // statement texts, most recently used first
  std::unordered_map<std::string, CachedStatement> statements;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // The client's error with its number; a lost connection marks this one
  // for dropping.
  Error Fail();
  Error Fail(st_mysql_stmt* stmt);
};

// Opens a connection to one node of the data source: TCP, the data source's
// character set and collation and its time limits on every connection, no
// silent reconnect. A Galera node that is not ready (see CheckNode) is
// refused as unavailable; on one that is, the session gets wsrep_sync_wait.
Result<std::unique_ptr<Connection>> Connect(const DataSource& ds, std::size_t node = 0);
// For a Galera node: an error of kind Unavailable unless the node is in the
// primary component, synced and ready. Other servers always pass.
Result<void> CheckNode(Connection& c);

Result<Rows> RunQuery(Connection& c, const DataSource& ds, std::string_view sql, const Params& params);
Result<ExecResult> RunExec(Connection& c, const DataSource& ds, std::string_view sql, const Params& params);
// A statement without parameters over the plain protocol (transaction control).
Result<void> RunControl(Connection& c, std::string_view sql);
Result<void> Ping(Connection& c);

// The session's status flags as of the server's last reply.
bool InTransaction(const Connection& c);
// Asks the server whether a transaction is still open.
bool TransactionOpen(Connection& c);
// Peeks at the socket without blocking: false when the server has closed it
// or sent its goodbye.
bool SocketLooksAlive(const Connection& c);

}  // namespace lorvane::db
