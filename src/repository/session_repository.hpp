#pragma once
// What the server keeps about tokens: the logged-out ones, and per account
// when its password last changed and through which token.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "utils/context.hpp"
#include "utils/result.hpp"

namespace lorvane::repository {

// One read per protected request: the token's and its account's state.
struct TokenState {
  bool revoked = false;  // logged out
  bool account = false;  // the account still exists
  std::string role{};    // the account's current role
  // The second of the last password change, if any, and whether this token
  // made it.
  std::optional<std::int64_t> passwordChangedAt{};
  bool madeTheChange = false;
};

class SessionRepository {
 public:
  virtual ~SessionRepository() = default;
  // token_hash is jwt::TokenHash of the token. One statement on two primary
  // keys.
  virtual Result<TokenState> Read(const Context& ctx, std::int64_t user_id,
                                  std::string_view token_hash) const = 0;
  // Records a logout until expires_at (unix seconds); recording it again is
  // no error. Also deletes a bounded number of records expired before now.
  virtual Result<void> Revoke(const Context& ctx, std::string_view token_hash, std::int64_t expires_at,
                              std::int64_t now) const = 0;
};

// How many expired records one logout deletes at most: more than one, so
// the table shrinks back after a burst of logouts.
inline constexpr int kRevokedPurgeBatch = 100;

std::shared_ptr<SessionRepository> NewSessionRepository(std::shared_ptr<db::Database> db);

}  // namespace lorvane::repository
