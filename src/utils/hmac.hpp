#pragma once
// HMAC (RFC 2104), for the token signatures and the password-reset codes.

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::hmac {

enum class Digest { kSha256, kSha384, kSha512 };

// The raw MAC bytes, or nothing when the library fails.
std::optional<std::string> Sign(Digest digest, std::string_view key, std::string_view data);

}  // namespace lorvane::hmac
