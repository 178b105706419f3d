#include "db/pool.hpp"

#include <algorithm>

namespace lorvane::db {
namespace {

// A connection idle for longer than this is pinged before it is handed out,
// so that requests after a server restart do not fail on stale connections.
constexpr auto kCheckIdleAfter = std::chrono::seconds(1);
// How often a caller waiting for a connection looks at its cancellation flag.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

}  // namespace

Result<std::unique_ptr<Connection>> Pool::Get(const Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Error{"the database is closed"};
    if (ctx.Cancelled()) return CancelledError();
    if (!idle_.empty()) {
      // The most recently returned connection: its statements are warm and
      // it is the least likely to need a ping.
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      auto now = Clock::now();
      lock.unlock();
      if (!Expired(*c, now) && SocketLooksAlive(*c) && (now - c->returned < kCheckIdleAfter || Ping(*c))) {
        return c;
      }
      bool dead = !Expired(*c, now);
      c.reset();
      lock.lock();
      --open_;
      // A dead idle connection means its server went away; its idle
      // siblings went with it.
      if (dead) DropIdle(lock);
      cv_.notify_all();
      continue;
    }
    if (open_ < options_.max_open) {
      ++open_;
      lock.unlock();
      auto c = Connect(ds_);
      if (!c) {
        lock.lock();
        --open_;
        cv_.notify_one();
      }
      return c;
    }
    cv_.wait_for(lock, kWaitSlice);
  }
}

void Pool::Put(std::unique_ptr<Connection> c) {
  // A connection never goes back with a transaction left open on it.
  if (!c->broken && InTransaction(*c) && !RunControl(*c, "ROLLBACK")) c->broken = true;
  std::vector<std::unique_ptr<Connection>> dropped;
  std::unique_lock lock(mu_);
  if (c->broken) dropped = TakeIdle();
  if (closed_ || c->broken || Expired(*c, Clock::now()) ||
      idle_.size() >= static_cast<std::size_t>(std::max(options_.max_idle, 0))) {
    dropped.push_back(std::move(c));
  } else {
    c->returned = Clock::now();
    idle_.push_back(std::move(c));
  }
  open_ -= static_cast<int>(dropped.size());
  lock.unlock();
  cv_.notify_all();
  // `dropped` closes its connections here, outside the lock.
}

Result<void> Pool::Close() {
  std::vector<std::unique_ptr<Connection>> dropped;
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    dropped = TakeIdle();
    open_ -= static_cast<int>(dropped.size());
  }
  cv_.notify_all();
  return {};
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(mu_);
  int idle = static_cast<int>(idle_.size());
  return PoolStats{open_, idle, open_ - idle};
}

bool Pool::Expired(const Connection& c, Clock::time_point now) const {
  return options_.max_lifetime.count() > 0 && now - c.created >= options_.max_lifetime;
}

std::vector<std::unique_ptr<Connection>> Pool::TakeIdle() {
  std::vector<std::unique_ptr<Connection>> taken;
  taken.swap(idle_);
  return taken;
}

// Closes every idle connection, without holding the lock while closing.
void Pool::DropIdle(std::unique_lock<std::mutex>& lock) {
  auto dropped = TakeIdle();
  open_ -= static_cast<int>(dropped.size());
  lock.unlock();
  dropped.clear();
  lock.lock();
}

}  // namespace lorvane::db
