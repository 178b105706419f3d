/*
 * Issues and checks stateless reset codes. The MAC is HMAC-SHA256 over the account id, the expiry
 * and the password hash. Its key is itself an HMAC of a fixed purpose text under the secret. Issue
 * writes the expiry, a dot and the base64url MAC. Verify splits at the first dot, parses both
 * halves, refuses an expired code, recomputes the MAC and compares it in constant time.
 */
#include "utils/reset_code.hpp"

#include <openssl/crypto.h>

#include <charconv>
#include <optional>

#include "utils/base64.hpp"
#include "utils/hmac.hpp"

namespace lorvane::reset_code {

namespace {

// Separates these MACs from anything else keyed with the token secret.
constexpr std::string_view kPurpose = "lorvane password reset v1";

// The id and expiry are plain decimals, so the dots keep the fields apart; the
// hash comes last and may hold anything.
std::optional<std::string> Mac(std::string_view secret, int64_t user_id, int64_t expires_at,
                               std::string_view password_hash) {
  // Derives a key of its own: the secret signs the purpose text, and that result keys the code's
  // MAC.
  auto key = hmac::Sign(hmac::Digest::kSha256, secret, kPurpose);
  if (!key) return std::nullopt;
  // For id 7 and expiry 1800 the message is "7.1800." followed by the stored hash.
  std::string message = std::to_string(user_id) + '.' + std::to_string(expires_at) + '.';
  message += password_hash;
  return hmac::Sign(hmac::Digest::kSha256, *key, message);
}

// Digits only: no sign, no spaces, no empty text.
std::optional<int64_t> ParseExpiry(std::string_view text) {
  // The digit check rules out a leading '-' that from_chars would accept. from_chars still reports
  // a value too big for int64 as an error.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int64_t UnixSeconds(Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

Result<std::string> Issue(std::string_view secret, int64_t user_id, std::string_view password_hash,
                          Clock::time_point now) {
  if (secret.empty()) return Error{"reset code secret is not set"};
  // The expiry is rounded down to a whole second before it is signed, so Verify recomputes the MAC
  // over the same number it parses.
  int64_t expires_at = UnixSeconds(now + kCodeLifetime);
  auto mac = Mac(secret, user_id, expires_at, password_hash);
  if (!mac) return Error{"failed to sign reset code"};
  return std::to_string(expires_at) + '.' + base64::EncodeURL(*mac);
}

bool Verify(std::string_view secret, std::string_view code, int64_t user_id, std::string_view password_hash,
            Clock::time_point now) {
  if (secret.empty()) return false;
  // An expiry holds only digits, so the first dot always ends it.
  size_t dot = code.find('.');
  if (dot == std::string_view::npos) return false;
  auto expires_at = ParseExpiry(code.substr(0, dot));
  auto given = base64::DecodeURL(code.substr(dot + 1));
  if (!expires_at || !given) return false;
  // A code stops working in the very second its expiry names.
  if (UnixSeconds(now) >= *expires_at) return false;
  auto expected = Mac(secret, user_id, *expires_at, password_hash);
  // The sizes are compared first because CRYPTO_memcmp reads `given->size()` bytes from both
  // buffers. A failed MAC computation counts as a mismatch.
  return expected && expected->size() == given->size() &&
         CRYPTO_memcmp(expected->data(), given->data(), given->size()) == 0;
}

}  // namespace lorvane::reset_code
