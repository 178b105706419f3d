#pragma once
// Bearer tokens: HS256 JSON Web Tokens (RFC 7519) that carry the caller's id,
// user name and role and last 24 hours. The server keeps no record of issued
// tokens; only the SHA-256 of a token that logged out or changed its account's
// password is stored (service/session_service.hpp).
//
// TokenSigner holds the secret and does the work. The wiring makes one from
// the configuration and hands it to what signs and checks tokens.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace lorvane::jwt {

using Clock = std::chrono::system_clock;

inline constexpr std::chrono::hours kTokenLifetime{24};

// The clock in whole seconds since the Unix epoch, as the time claims count.
inline std::int64_t NowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

// The token's payload. Times are whole seconds since the Unix epoch.
struct Claims {
  int64_t UserID = 0;    // "user_id"
  std::string Username;  // "username"
  std::string Role;      // "role"
  // Registered claims; only those present in the token are set.
  std::optional<std::string> Issuer;                 // "iss"
  std::optional<std::string> Subject;                // "sub"
  std::optional<std::vector<std::string>> Audience;  // "aud" (one text or a list)
  std::optional<int64_t> ExpiresAt;                  // "exp"
  std::optional<int64_t> NotBefore;                  // "nbf"
  std::optional<int64_t> IssuedAt;                   // "iat"
  std::optional<std::string> ID;                     // "jti"

  // The time claims at `now`: before "exp", not before "iat" nor "nbf". A
  // missing claim passes.
  Result<void> Valid(Clock::time_point now) const;
};

class TokenSigner {
 public:
  explicit TokenSigner(std::string secret) : secret_(std::move(secret)) {}

  // An HS256 token for the user, expiring 24 hours from now.
  Result<std::string> Generate(int64_t user_id, std::string_view username, std::string_view role) const;
  // The token's claims if it is well formed, signed with this secret (HS256,
  // HS384 or HS512) and within its time claims at `now`.
  Result<Claims> Validate(std::string_view token, Clock::time_point now) const;
  Result<Claims> Validate(std::string_view token) const { return Validate(token, Clock::now()); }

 private:
  std::string secret_;
};

// The SHA-256 of a token's text as 64 lower-case hex digits: what the server
// stores about a token, never the token itself.
std::string TokenHash(std::string_view token);

}  // namespace lorvane::jwt
