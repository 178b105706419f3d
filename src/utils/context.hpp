#pragma once
// The request's cancellation context: set when the client goes away or the
// server gives up on the request, so that database work stops early.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace lorvane {

class Context {
  struct State;

 public:
  Context() : state_(std::make_shared<State>()) {}

  // A context that nothing cancels (start-up, tools, tests).
  static Context Background() { return Context(); }

  bool Cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

  // Copies share the state, so the I/O side can cancel what a worker holds.
  // The first call runs the registered callbacks on the calling thread.
  void Cancel() const {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& entry : state_->callbacks) entry.second();
  }

  // Keeps a callback registered until it dies (it waits for a callback that is
  // running at that moment).
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept
        : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
    Registration& operator=(Registration&& other) noexcept {
      if (this != &other) {
        Reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
      }
      return *this;
    }
    ~Registration() { Reset(); }

   private:
    friend class Context;
    Registration(std::shared_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    void Reset() {
      if (!state_) return;
      std::lock_guard lock(state_->mu);
      auto& callbacks = state_->callbacks;
      auto it = std::find_if(callbacks.begin(), callbacks.end(),
                             [this](const auto& entry) { return entry.first == id_; });
      if (it != callbacks.end()) callbacks.erase(it);
      state_.reset();
    }
    std::shared_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  // Runs fn when the context is cancelled, or at once when it already is. fn
  // runs on the cancelling thread under the context's lock: it must be short
  // and must not use this context.
  [[nodiscard]] Registration OnCancel(std::function<void()> fn) const {
    std::lock_guard lock(state_->mu);
    if (state_->cancelled.load(std::memory_order_relaxed)) {
      fn();
      return {};
    }
    std::uint64_t id = ++state_->last_id;
    state_->callbacks.emplace_back(id, std::move(fn));
    return Registration(state_, id);
  }

 private:
  struct State {
    std::atomic<bool> cancelled{false};
    std::mutex mu;  // guards the callbacks; held while they run
    std::uint64_t last_id = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
  };
  std::shared_ptr<State> state_;
};

// The code of the error with which work stops because its request was
// cancelled; negative codes are the program's own, never the database's.
inline constexpr int kCancelledCode = -1;

inline Error CancelledError() { return Error{"request cancelled", kCancelledCode}; }
inline bool IsCancelled(const Error& error) { return error.code == kCancelledCode; }

}  // namespace lorvane
