#pragma once
// Inside the database layer: the readiness ping behind Database::Reachable.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "db/dsn.hpp"

namespace lorvane::db {

struct Connection;
class NodeChoice;

// Pings the pool's current node from a thread and a connection of its own
// (both made on first use, outside the pool), with one-second connect, read
// and write limits. On a Galera node the ping also asks whether the node is
// synced and in the primary component; a node that fails either way is
// reported to `unready`, so the pool leaves it. Callers wait for the ping in flight, or start one, and give
// up at their own time limit: a frozen server holds the probe's thread, never the caller, and probes that
// come meanwhile join that one ping instead of piling up.
class Prober {
 public:
  Prober(const DataSource& ds, const NodeChoice& nodes, std::function<void(std::size_t)> unready);
  ~Prober();
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  // The outcome of the ping running now or started now, if it ends within
  // `within`; false otherwise.
  bool Reachable(std::chrono::milliseconds within);

 private:
  void Run();
  bool PingNow();

  DataSource ds_;
  const NodeChoice& nodes_;
  const std::function<void(std::size_t)> unready_;
  std::mutex mu_;
  std::condition_variable asked_;
  std::condition_variable answered_;
  bool wanted_ = false;   // a ping is asked for and not yet begun
  bool running_ = false;  // a ping is on its way
  bool stopping_ = false;
  std::uint64_t done_ = 0;  // pings finished
  bool last_ = false;       // the outcome of the last one
  std::thread thread_;
  std::unique_ptr<Connection> side_;  // used only by thread_
};

}  // namespace lorvane::db
