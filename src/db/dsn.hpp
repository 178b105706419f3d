#pragma once
// The data source: user[:password]@tcp(host:port)/database?params, with the
// parameters parseTime, loc (Local or UTC), charset, collation, the time
// limits readTimeout, writeTimeout (whole seconds) and maxStatementTime,
// written as an integer and a unit (ms, s, m, h), or 0 for no limit, and
// wsrepSyncWait (0 to 15) for the nodes of a Galera cluster.
//
// The address may list the nodes of a cluster, in order of preference:
// tcp(host1:port1,host2:port2,host3:port3). The pool uses the first one that
// answers and is ready, and moves on only when that one fails.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace lorvane::db {

struct Address {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  bool operator==(const Address&) const = default;
};

struct DataSource {
  std::string user;
  std::string password;
  // At least one; more for the nodes of a cluster, in order of preference.
  std::vector<Address> nodes{Address{}};
  std::string database;
  bool parse_time = false;
  bool utc = true;  // loc=Local makes it false
  std::string charset;
  std::string collation;
  // How long the client waits for the server to answer, or to take what it
  // sends, before it gives the connection up: a frozen server cannot hold a
  // worker for longer.
  std::chrono::seconds read_timeout{30};
  std::chrono::seconds write_timeout{30};
  // The server stops a statement that runs longer (shorter than the read
  // timeout, so the server's own error comes first).
  std::chrono::milliseconds max_statement_time{20000};
  // How long a connect waits for the server (no parameter of the text; the
  // readiness probe shortens it).
  std::chrono::seconds connect_timeout{10};
  // SET SESSION wsrep_sync_wait on every connection to a Galera node. Unset,
  // it is 1: reads wait until the node has applied every write the cluster
  // committed before them, so a caller reads its own writes through any
  // node. Servers that are not Galera nodes never see it.
  std::optional<int> wsrep_sync_wait;
};

// Refuses malformed text and unknown parameters with a clear error.
Result<DataSource> ParseDataSource(std::string_view text);

// The texts that mean true or false, in data source flags and in text columns
// read as booleans: 1, t, T, true, TRUE, True and 0, f, F, false, FALSE, False.
std::optional<bool> ParseBoolText(std::string_view text);

}  // namespace lorvane::db
