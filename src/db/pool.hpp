#pragma once
// Inside the database layer: the connection pool behind Database.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/connection.hpp"
#include "db/database.hpp"
#include "db/dsn.hpp"
#include "db/readiness.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::db {

// Stops running statements with KILL QUERY, from a thread and a connection of
// its own (both made on first use), so that the thread that cancels a request
// (an I/O thread) never waits for the database.
class Killer {
 public:
  explicit Killer(const DataSource& ds) : ds_(ds) {}
  ~Killer();
  Killer(const Killer&) = delete;
  Killer& operator=(const Killer&) = delete;

  // Queues KILL QUERY for the connection id on that node; never blocks on
  // I/O.
  void Kill(std::size_t node, unsigned long connection_id);

 private:
  struct Target {
    std::size_t node;
    unsigned long connection_id;
  };
  void Run();
  void KillNow(const Target& target);

  const DataSource& ds_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Target> queue_;
  bool stopping_ = false;
  std::thread thread_;
  std::unique_ptr<Connection> side_;  // used only by thread_
};

// Which node of the data source new connections go to. It moves on, in the
// listed order, only when that node fails, and never back by itself: every
// instance that lists the same nodes in the same order ends up on the same
// one, so writes meet no certification conflicts between instances.
class NodeChoice {
 public:
  explicit NodeChoice(std::size_t count) : count_(count) {}
  std::size_t Current() const { return current_.load(); }
  // Moves past `node` when it is still the current one; true when this call
  // moved.
  bool Leave(std::size_t node) {
    std::size_t expected = node;
    return count_ > 1 && current_.compare_exchange_strong(expected, (node + 1) % count_);
  }

 private:
  const std::size_t count_;
  std::atomic<std::size_t> current_{0};
};

class Pool {
 public:
  Pool(DataSource ds, PoolOptions options)
      : ds_(std::move(ds)),
        options_(options),
        node_(ds_.nodes.size()),
        killer_(ds_),
        prober_(ds_, node_, [this](std::size_t node) { LeaveNode(node); }) {}

  const DataSource& Source() const { return ds_; }
  const PoolOptions& Options() const { return options_; }

  // An idle connection that still answers, or a new one while fewer than
  // max_open exist; otherwise waits until one comes back or ctx is cancelled.
  Result<std::unique_ptr<Connection>> Get(const Context& ctx);
  // Takes a connection back: kept idle when it is healthy and there is room,
  // closed otherwise (a lost one takes its idle siblings with it).
  void Put(std::unique_ptr<Connection> c);
  Result<void> Close();
  PoolStats Stats() const;

  // Asks the server to stop the statement running on c (see Killer); c is
  // then dropped when it comes back.
  void Kill(Connection& c);
  // The readiness ping, outside the pool (see Prober).
  bool Reachable(std::chrono::milliseconds within) { return prober_.Reachable(within); }
  // Gives up a node that failed or is not ready: new connections go to the
  // next one, idle ones are closed, busy ones are closed when they come back.
  void LeaveNode(std::size_t node);

 private:
  // A new connection to the current node, moving on past nodes that refuse.
  Result<std::unique_ptr<Connection>> Open();
  bool Expired(const Connection& c, Clock::time_point now) const;
  std::vector<std::unique_ptr<Connection>> TakeIdle();
  void DropIdle(std::unique_lock<std::mutex>& lock);

  const DataSource ds_;
  const PoolOptions options_;
  NodeChoice node_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int open_ = 0;             // idle, handed out and being connected
  int waiting_ = 0;          // callers waiting for a connection to come back
  std::uint64_t waits_ = 0;  // callers that have waited, in all
  bool closed_ = false;
  Killer killer_;
  Prober prober_;
};

}  // namespace lorvane::db
