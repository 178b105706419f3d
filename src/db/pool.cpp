#include "db/pool.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "utils/log.hpp"

namespace lorvane::db {
namespace {

// A connection idle for longer than this is pinged before it is handed out,
// so that requests after a server restart do not fail on stale connections.
constexpr auto kCheckIdleAfter = std::chrono::seconds(1);

}  // namespace

Result<std::unique_ptr<Connection>> Pool::Get(const Context& ctx) {
  // Wakes this caller when its request is cancelled while it waits. Declared
  // before the lock so that it ends after it: the callback takes mu_ while the
  // context's own lock is held, so mu_ is never held while taking that one.
  std::optional<Context::Registration> wake;
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return Error{"the database is closed", 0, ErrorKind::Unavailable};
    if (ctx.Cancelled()) return CancelledError();
    if (!idle_.empty()) {
      // The most recently returned connection: its statements are warm and
      // it is the least likely to need a ping.
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      auto now = Clock::now();
      lock.unlock();
      if (!Expired(*c, now) && c->node == node_.Current() && SocketLooksAlive(*c) &&
          (now - c->returned < kCheckIdleAfter || Ping(*c))) {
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
      auto c = Open();
      if (!c) {
        lock.lock();
        --open_;
        cv_.notify_one();
      }
      return c;
    }
    if (!wake) {
      lock.unlock();
      wake.emplace(ctx.OnCancel([this] {
        std::lock_guard wake_lock(mu_);
        cv_.notify_all();
      }));
      lock.lock();
      continue;  // look again: a connection may have come back meanwhile
    }
    ++waiting_;
    ++waits_;
    cv_.wait(lock);
    --waiting_;
  }
}

void Pool::Put(std::unique_ptr<Connection> c) {
  bool killed = c->kill_requested.load();
  // A connection never goes back with a transaction left open on it.
  if (!c->broken && !killed && InTransaction(*c) && !RunControl(*c, "ROLLBACK")) c->broken = true;
  std::vector<std::unique_ptr<Connection>> dropped;
  std::unique_lock lock(mu_);
  if (c->broken) dropped = TakeIdle();
  // Past the idle limit a connection is closed, unless callers are waiting:
  // closing it would only make them open a new one.
  auto keep = static_cast<std::size_t>(std::max(options_.max_idle, 0) + waiting_);
  if (closed_ || c->broken || killed || c->node != node_.Current() || Expired(*c, Clock::now()) ||
      idle_.size() >= keep) {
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

Result<std::unique_ptr<Connection>> Pool::Open() {
  std::size_t node = node_.Current();
  auto c = Connect(ds_, node);
  // Each node is tried at most once per call; the caller's next request
  // starts again from wherever the pool now points.
  for (std::size_t tried = 1; !c && c.error().kind == ErrorKind::Unavailable && tried < ds_.nodes.size();
       ++tried) {
    LeaveNode(node);
    node = node_.Current();
    c = Connect(ds_, node);
  }
  return c;
}

void Pool::LeaveNode(std::size_t node) {
  if (node_.Leave(node)) {
    const Address& from = ds_.nodes[node];
    const Address& to = ds_.nodes[node_.Current()];
    log::Printf("database node {}:{} is unavailable; moving to {}:{}", from.host, from.port, to.host,
                to.port);
  }
  // Idle connections to a node that is not ready would fail their next
  // statement; with one node, new ones are refused until it is ready again.
  std::unique_lock lock(mu_);
  DropIdle(lock);
  lock.unlock();
  cv_.notify_all();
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
  int statements = 0;
  for (const auto& c : idle_) statements += static_cast<int>(c->statements.size());
  return PoolStats{open_, idle, open_ - idle, statements, waiting_, waits_};
}

void Pool::Kill(Connection& c) {
  c.kill_requested = true;
  killer_.Kill(c.node, c.id);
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

// ---- Killer ----

Killer::~Killer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Killer::Kill(std::size_t node, unsigned long connection_id) {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  queue_.push_back(Target{node, connection_id});
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  cv_.notify_one();
}

void Killer::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<Target> targets;
    targets.swap(queue_);
    lock.unlock();
    for (const Target& target : targets) KillNow(target);
    lock.lock();
  }
}

// Best effort: a statement that has ended in the meantime makes the server
// answer "unknown thread", and a side connection that went stale is made
// again once. The kill goes to the node that runs the statement.
void Killer::KillNow(const Target& target) {
  std::string kill = "KILL QUERY " + std::to_string(target.connection_id);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!side_ || side_->broken || side_->node != target.node) {
      side_.reset();
      auto connected = Connect(ds_, target.node);
      if (!connected) return;
      side_ = std::move(*connected);
    }
    if (RunControl(*side_, kill) || !side_->broken) return;
  }
}

}  // namespace lorvane::db
