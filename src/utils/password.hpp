#pragma once
// Password hashing: bcrypt at cost 10, stored in its 60-character text form.

#include <string>
#include <string_view>

#include "utils/concurrency_limit.hpp"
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

// HashPassword and CheckPasswordHash, at most Limit().Slots() at once. Each
// keeps a core busy for tens of milliseconds, so a flood of logins would
// otherwise take the whole machine from the other requests; the rest wait
// their turn. The wiring makes one for the process and hands it to whatever
// hashes on behalf of requests.
class Hasher {
 public:
  explicit Hasher(unsigned slots) : limit_(slots) {}

  Result<std::string> Hash(std::string_view password) const;
  bool Check(std::string_view password, std::string_view hash) const;

  ConcurrencyLimit& Limit() const { return limit_; }

 private:
  mutable ConcurrencyLimit limit_;
};

}  // namespace lorvane::password
