#pragma once
// Password-reset codes: "<expiry unix seconds>.<base64url MAC>". The MAC
// covers the account id, the expiry and the account's current password hash,
// under a key derived from the token secret for this purpose only. So a code
// works for one account, until it expires (30 minutes after issue), and once:
// using it changes the password hash it was bound to. Nothing is stored.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorvane::reset_code {

using Clock = std::chrono::system_clock;

inline constexpr std::chrono::minutes kCodeLifetime{30};

Result<std::string> Issue(std::string_view secret, int64_t user_id, std::string_view password_hash,
                          Clock::time_point now);
// False for malformed, expired, tampered or foreign codes.
bool Verify(std::string_view secret, std::string_view code, int64_t user_id, std::string_view password_hash,
            Clock::time_point now);

}  // namespace lorvane::reset_code
