#pragma once
// The request's cancellation context: set when the client goes away or the
// server gives up on the request, so that database work stops early.

#include <atomic>
#include <memory>

#include "utils/result.hpp"

namespace lorvane {

class Context {
 public:
  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  // A context that nothing cancels (start-up, tools, tests).
  static Context Background() { return Context(); }

  bool Cancelled() const { return cancelled_->load(std::memory_order_relaxed); }
  // Copies share the flag, so the I/O side can cancel what a worker holds.
  void Cancel() const { cancelled_->store(true, std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The code of the error with which work stops because its request was
// cancelled; negative codes are the program's own, never the database's.
inline constexpr int kCancelledCode = -1;

inline Error CancelledError() { return Error{"request cancelled", kCancelledCode}; }
inline bool IsCancelled(const Error& error) { return error.code == kCancelledCode; }

}  // namespace lorvane
