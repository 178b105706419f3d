#pragma once
// Inside the database layer: the connection pool behind Database.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "db/connection.hpp"
#include "db/database.hpp"
#include "db/dsn.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::db {

class Pool {
 public:
  Pool(DataSource ds, PoolOptions options) : ds_(std::move(ds)), options_(options) {}

  const DataSource& Source() const { return ds_; }

  // An idle connection that still answers, or a new one while fewer than
  // max_open exist; otherwise waits until one comes back or ctx is cancelled.
  Result<std::unique_ptr<Connection>> Get(const Context& ctx);
  // Takes a connection back: kept idle when it is healthy and there is room,
  // closed otherwise (a broken one takes its idle siblings with it).
  void Put(std::unique_ptr<Connection> c);
  Result<void> Close();
  PoolStats Stats() const;

 private:
  bool Expired(const Connection& c, Clock::time_point now) const;
  std::vector<std::unique_ptr<Connection>> TakeIdle();
  void DropIdle(std::unique_lock<std::mutex>& lock);

  const DataSource ds_;
  const PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;  // idle, handed out and being connected
  bool closed_ = false;
};

}  // namespace lorvane::db
