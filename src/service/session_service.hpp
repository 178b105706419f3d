#pragma once
// Whether a validly signed token still stands, and logging a token out.
//
// A token is refused after its logout, and when it was issued before the
// account's last password change, unless it is the token that made the
// change. Tokens carry whole seconds ("iat"), so a token issued in the very
// second of a change is accepted only when it made the change; logins wait
// for that second to pass (AuthService) so that their tokens are newer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "repository/session_repository.hpp"
#include "utils/context.hpp"
#include "utils/jwt.hpp"
#include "utils/result.hpp"

namespace lorvane::service {

// The caller behind an accepted token.
struct Caller {
  // The account's current role; "" when the account no longer exists.
  std::string role;
};

class SessionService {
 public:
  virtual ~SessionService() = default;
  // An Unauthorized error when the token no longer stands; any other error
  // when its state could not be read.
  virtual Result<Caller> Check(const Context& ctx, const jwt::Claims& claims,
                               std::string_view token_hash) const = 0;
  // Ends the token until expires_at (unix seconds), when it would have
  // expired anyway. Ending it twice is no error.
  virtual Result<void> Logout(const Context& ctx, std::string_view token_hash,
                              std::int64_t expires_at) const = 0;
};

// The rule of Check on a state already read.
bool TokenStands(const repository::TokenState& state, const jwt::Claims& claims);

std::shared_ptr<SessionService> NewSessionService(std::shared_ptr<repository::SessionRepository> sessions);

}  // namespace lorvane::service
