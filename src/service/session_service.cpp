/*
 * Decides whether a validly signed token still stands and revokes tokens on logout. Check reads
 * the token's stored state by the claims' user and the token hash, then applies TokenStands to it.
 * Logout records the revocation until the token's expiry, stamped with the current time.
 */
#include "service/session_service.hpp"

namespace lorvane::service {

bool TokenStands(const repository::TokenState& state, const jwt::Claims& claims) {
  if (state.revoked) return false;
  if (!state.passwordChangedAt || state.madeTheChange) return true;
  // With a password change recorded, the issue time must be strictly later. For example, issue and
  // change both at second 1000 fail, and a token without "iat" fails too.
  return claims.IssuedAt && *claims.IssuedAt > *state.passwordChangedAt;
}

namespace {

class sessionService final : public SessionService {
 public:
  explicit sessionService(std::shared_ptr<repository::SessionRepository> sessions)
      : sessions_(std::move(sessions)) {}

  Result<Caller> Check(const Context& ctx, const jwt::Claims& claims,
                       std::string_view token_hash) const override {
    auto state = sessions_->Read(ctx, claims.UserID, token_hash);
    if (!state) return wrap("failed to check token", state.error());
    if (!TokenStands(*state, claims)) return Unauthorized("token no longer valid");
    return Caller{state->role};
  }

  Result<void> Logout(const Context& ctx, std::string_view token_hash,
                      std::int64_t expires_at) const override {
    if (auto revoked = sessions_->Revoke(ctx, token_hash, expires_at, jwt::NowSeconds()); !revoked) {
      return wrap("failed to log out", revoked.error());
    }
    return {};
  }

 private:
  std::shared_ptr<repository::SessionRepository> sessions_;
};

}  // namespace

std::shared_ptr<SessionService> NewSessionService(std::shared_ptr<repository::SessionRepository> sessions) {
  return std::make_shared<sessionService>(std::move(sessions));
}

}  // namespace lorvane::service
