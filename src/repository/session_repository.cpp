/*
 * Reads and records login-token state by token hash, given as hex text: Read gathers in one
 * statement whether the hash is revoked, whether the account exists, its role, its password change
 * time and whether the hash matches the one stored with that change. Revoke records a hash with
 * its expiry, then trims expired records in one bounded batch.
 */
#include "repository/session_repository.hpp"

#include <fmt/format.h>

namespace lorvane::repository {

namespace {

// Always one row, also when the account is gone; both joins are on primary
// keys.
constexpr std::string_view kTokenState =
    "SELECT r.token_hash IS NOT NULL, u.id IS NOT NULL, u.role, u.password_changed_at, "
    "u.password_token_hash <=> UNHEX(?) FROM (SELECT 1) AS one "
    "LEFT JOIN users u ON u.id = ? "
    "LEFT JOIN revoked_tokens r ON r.token_hash = UNHEX(?)";

// INSERT IGNORE skips a row whose key already exists instead of failing the logout.
constexpr std::string_view kRevoke =
    "INSERT IGNORE INTO revoked_tokens (token_hash, expires_at) VALUES (UNHEX(?), ?)";

// Each call deletes at most kRevokedPurgeBatch rows, earliest expiry first, so one logout's
// clean-up stays bounded.
const std::string kPurgeExpired = fmt::format(
    "DELETE FROM revoked_tokens WHERE expires_at <= ? ORDER BY expires_at LIMIT {}", kRevokedPurgeBatch);

class sessionRepository final : public SessionRepository {
 public:
  explicit sessionRepository(std::shared_ptr<db::Database> db) : db_(std::move(db)) {}

  Result<TokenState> Read(const Context& ctx, std::int64_t user_id,
                          std::string_view token_hash) const override {
    // The parameters follow the placeholders: the hash for the password comparison, the user id,
    // then the hash for the revocation lookup.
    auto row = db_->QueryRow(ctx, kTokenState, {token_hash, user_id, token_hash});
    if (!row) return row.error();
    if (!*row) return Error{"token state read no row"};
    TokenState state;
    std::optional<std::string> role;
    if (auto scanned =
            (*row)->Scan(state.revoked, state.account, role, state.passwordChangedAt, state.madeTheChange);
        !scanned) {
      return scanned.error();
    }
    // The role is NULL when the account is gone.
    state.role = role.value_or("");
    return state;
  }

  Result<void> Revoke(const Context& ctx, std::string_view token_hash, std::int64_t expires_at,
                      std::int64_t now) const override {
    if (auto inserted = db_->Exec(ctx, kRevoke, {token_hash, expires_at}); !inserted) return inserted.error();
    // The logout stands even when the clean-up fails; the next one retries it.
    (void)db_->Exec(ctx, kPurgeExpired, {now});
    return {};
  }

 private:
  std::shared_ptr<db::Database> db_;
};

}  // namespace

std::shared_ptr<SessionRepository> NewSessionRepository(std::shared_ptr<db::Database> db) {
  return std::make_shared<sessionRepository>(std::move(db));
}

}  // namespace lorvane::repository
