#pragma once
// Password hashing: bcrypt at cost 10, stored in its 60-character text form.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorvane::password {

inline constexpr int kBcryptCost = 10;
// bcrypt reads at most this many bytes of a password.
inline constexpr size_t kMaxPasswordBytes = 72;

// A bcrypt hash with a fresh random salt. Fails for a password over 72 bytes
// or one holding a NUL byte (bcrypt would silently drop what follows it).
Result<std::string> HashPassword(std::string_view password);
// True when the password matches the stored hash; false for anything that is
// not a $2a$, $2b$ or $2y$ bcrypt hash.
bool CheckPasswordHash(std::string_view password, std::string_view hash);

// HashPassword and CheckPasswordHash on threads of their own, `threads` of
// them, at the lowest CPU priority (nice 19). Each hash keeps a core busy
// for tens of milliseconds, so a flood of logins gets mostly the CPU that
// other requests leave idle; callers queue for a thread and wait for their
// answer. The wiring makes one for the process and hands it to
// whatever hashes on behalf of requests.
//
// A low priority alone does not keep a hash off the reads' road: on a kernel
// without preemption a thread woken on the hashing core waits for the next
// tick. So, given the count of requests being served, a hashing thread
// waits before each hash while requests other than its own callers are in
// flight, up to kPatience times the length of its last hash; under steady
// reads hashing then keeps about a fifth of a core, and logins still move.
class Hasher {
 public:
  // Requests being served at this moment, the hasher's callers included.
  using RequestsInFlight = std::function<std::size_t()>;
  static constexpr unsigned kPatience = 4;

  explicit Hasher(unsigned threads, RequestsInFlight in_flight = {});
  ~Hasher();  // joins its threads; no call may still be waiting
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  Result<std::string> Hash(std::string_view password) const;
  bool Check(std::string_view password, std::string_view hash) const;

  unsigned Threads() const;
  // Calls waiting for a free thread.
  std::size_t Queued() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace lorvane::password
