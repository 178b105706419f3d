#pragma once
// A thread about to wait a long time for work that is not its own (a
// password hash on the hashing threads) says so with a LongWait, so that the
// pool the thread belongs to can let another thread take its place
// meanwhile. On a thread outside such a pool it does nothing.

namespace lorvane {

namespace detail {
struct LongWaitHook {
  // Called with true when a long wait begins on the thread, false when it ends.
  void (*hook)(void* owner, bool begins) = nullptr;
  void* owner = nullptr;
};
inline thread_local LongWaitHook long_wait_hook;
}  // namespace detail

class LongWait {
 public:
  using Hook = void (*)(void* owner, bool begins);
  // Installs the calling thread's hook (a pool does it for each of its threads).
  static void OnThisThread(Hook hook, void* owner) { detail::long_wait_hook = {hook, owner}; }

  LongWait() : hooked_(detail::long_wait_hook) {
    if (hooked_.hook) hooked_.hook(hooked_.owner, true);
  }
  ~LongWait() {
    if (hooked_.hook) hooked_.hook(hooked_.owner, false);
  }
  LongWait(const LongWait&) = delete;
  LongWait& operator=(const LongWait&) = delete;

 private:
  const detail::LongWaitHook hooked_;
};

}  // namespace lorvane
