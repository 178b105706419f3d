#include "db/readiness.hpp"

#include "db/connection.hpp"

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

Prober::Prober(const DataSource& ds) : ds_(ProbeSource(ds)) {}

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
// once before the server counts as unreachable.
bool Prober::PingNow() {
  if (side_ && Ping(*side_)) return true;
  side_.reset();
  auto connected = Connect(ds_);
  if (!connected) return false;
  side_ = std::move(*connected);
  if (Ping(*side_)) return true;
  side_.reset();
  return false;
}

}  // namespace lorvane::db
