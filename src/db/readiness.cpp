#include "db/readiness.hpp"

#include "db/connection.hpp"
#include "db/pool.hpp"

namespace lorvane::db {
namespace {

// The probe's own limits: a server that takes longer is not ready.
constexpr std::chrono::seconds kProbeTimeout{1};

DataSource ProbeSource(DataSource ds) {
  ds.connect_timeout = kProbeTimeout;
  ds.read_timeout = kProbeTimeout;
  ds.write_timeout = kProbeTimeout;
  return ds;
}

}  // namespace

Prober::Prober(const DataSource& ds, const NodeChoice& nodes, std::function<void(std::size_t)> unready)
    : ds_(ProbeSource(ds)), nodes_(nodes), unready_(std::move(unready)) {}

Prober::~Prober() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  asked_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Prober::Reachable(std::chrono::milliseconds within) {
  auto until = std::chrono::steady_clock::now() + within;
  std::unique_lock lock(mu_);
  if (stopping_) return false;
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  // The ping on its way, or the next one to begin, answers this call.
  std::uint64_t wanted = done_ + 1;
  if (!running_ && !wanted_) {
    wanted_ = true;
    asked_.notify_one();
  }
  if (!answered_.wait_until(lock, until, [&] { return done_ >= wanted; })) return false;
  return last_;
}

void Prober::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    asked_.wait(lock, [this] { return stopping_ || wanted_; });
    if (stopping_) return;
    wanted_ = false;
    running_ = true;
    lock.unlock();
    bool ok = PingNow();
    lock.lock();
    running_ = false;
    last_ = ok;
    ++done_;
    answered_.notify_all();
  }
}

// A kept connection that fails (the server restarted since) is made again
// once before the node counts as unreachable. A node that is up but not ready
// fails at once.
bool Prober::PingNow() {
  std::size_t node = nodes_.Current();
  if (side_ && side_->node == node && Ping(*side_)) {
    if (CheckNode(*side_)) return true;
    side_.reset();
    unready_(node);
    return false;
  }
  side_.reset();
  auto connected = Connect(ds_, node);  // refuses a node that is not ready
  if (connected && Ping(**connected)) {
    side_ = std::move(*connected);
    return true;
  }
  unready_(node);
  return false;
}

}  // namespace lorvane::db
