/*
 * Issues and checks HS256 bearer tokens and hashes their text. Generate writes the fixed header
 * and a payload of user_id, username, role, exp and iat, base64url-encodes both, and appends an
 * HMAC-SHA256 signature made with the signer's secret. Validate reverses this in a set order: it
 * splits the token, decodes all three segments, picks the digest from the header's "alg", and
 * compares signatures in constant time. Only then does it read the payload into Claims and apply
 * the time checks. Both methods refuse to work while the secret is empty.
 */
#include "utils/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <limits>

#include "response/json_writer.hpp"
#include "utils/base64.hpp"
#include "utils/hmac.hpp"

namespace lorvane::jwt {

namespace {

// Every token this system issues carries this header, keys in this order.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

// Every structural refusal shares the prefix "token is malformed: ", so callers see one kind of
// message for bad shape.
Error Malformed(std::string_view what) { return Error{"token is malformed: " + std::string(what)}; }

// A plain secret can only verify the HMAC algorithms; "none", RSA and EC names
// are unknown here and so always refused.
std::optional<hmac::Digest> DigestForAlg(std::string_view alg) {
  if (alg == "HS256") return hmac::Digest::kSha256;
  if (alg == "HS384") return hmac::Digest::kSha384;
  if (alg == "HS512") return hmac::Digest::kSha512;
  return std::nullopt;
}

// Nothing comes back for text that is not JSON, and also for JSON that is not an object, such as
// "[1]" or "3".
std::optional<boost::json::object> ParseObject(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// An unsigned value above the int64 maximum (e.g. 2^63) is refused rather than wrapped to a
// negative number.
std::optional<int64_t> AsInteger(const boost::json::value& value) {
  if (value.is_int64()) return value.get_int64();
  if (value.is_uint64() && value.get_uint64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.get_uint64());
  }
  return std::nullopt;
}

// A NumericDate may carry a fraction; the checks work in whole seconds.
std::optional<int64_t> AsNumericDate(const boost::json::value& value) {
  // A double is truncated toward zero, so 1.9 gives 1 and -1.5 gives -1.
  if (!value.is_double()) return AsInteger(value);
  double seconds = std::trunc(value.get_double());
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(seconds) || seconds >= kLimit || seconds < -kLimit) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

std::optional<std::string> AsText(const boost::json::value& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string(value.get_string());
}

// A single string becomes a one-element list, so "aud":"x" and "aud":["x"] read the same. An array
// holding any non-string is refused.
std::optional<std::vector<std::string>> AsAudience(const boost::json::value& value) {
  if (value.is_string()) return std::vector<std::string>{std::string(value.get_string())};
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> audience;
  for (const auto& item : value.get_array()) {
    if (!item.is_string()) return std::nullopt;
    audience.emplace_back(item.get_string());
  }
  return audience;
}

// Reads the payload; a known claim of the wrong JSON type refuses the token,
// unknown keys are ignored.
Result<Claims> ReadClaims(const boost::json::object& payload) {
  Claims claims;
  for (const auto& [key, value] : payload) {
    bool ok = true;
    // For the registered claims, emplace() sets the optional before the value is parsed. On a type
    // mismatch the token is refused at once, so that half-set field never leaves this function.
    auto take = [&ok](auto parsed, auto& field) {
      if (parsed) {
        field = std::move(*parsed);
      } else {
        ok = false;
      }
    };
    if (key == "user_id") {
      take(AsInteger(value), claims.UserID);
    } else if (key == "username") {
      take(AsText(value), claims.Username);
    } else if (key == "role") {
      take(AsText(value), claims.Role);
    } else if (key == "iss") {
      take(AsText(value), claims.Issuer.emplace());
    } else if (key == "sub") {
      take(AsText(value), claims.Subject.emplace());
    } else if (key == "aud") {
      take(AsAudience(value), claims.Audience.emplace());
    } else if (key == "exp") {
      take(AsNumericDate(value), claims.ExpiresAt.emplace());
    } else if (key == "nbf") {
      take(AsNumericDate(value), claims.NotBefore.emplace());
    } else if (key == "iat") {
      take(AsNumericDate(value), claims.IssuedAt.emplace());
    } else if (key == "jti") {
      take(AsText(value), claims.ID.emplace());
    }
    if (!ok) return Malformed("claim \"" + std::string(key) + "\" has the wrong type");
  }
  return claims;
}

}  // namespace

Result<void> Claims::Valid(Clock::time_point now) const {
  // The claims are whole seconds, so comparing the floor of `now` is exact
  // and cannot overflow the clock's finer duration.
  int64_t now_seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // The expiry boundary itself counts as expired: with exp 1000 and now 1000 the token is refused.
  if (ExpiresAt && now_seconds >= *ExpiresAt) return Error{"token is expired"};
  if (IssuedAt && now_seconds < *IssuedAt) return Error{"token used before issued"};
  if (NotBefore && now_seconds < *NotBefore) return Error{"token is not valid yet"};
  return {};
}

Result<std::string> TokenSigner::Generate(int64_t user_id, std::string_view username,
                                          std::string_view role) const {
  if (secret_.empty()) return Error{"token secret is not set"};
  // Two clock readings, each cut to whole seconds.
  auto expires_at = std::chrono::floor<std::chrono::seconds>(Clock::now() + kTokenLifetime);
  auto issued_at = std::chrono::floor<std::chrono::seconds>(Clock::now());

  // The keys always come out in this order. Only username and role go through WriteString; the
  // numbers are written as plain decimal digits.
  std::string payload = "{\"user_id\":" + std::to_string(user_id) + ",\"username\":";
  json::WriteString(payload, username);
  payload += ",\"role\":";
  json::WriteString(payload, role);
  payload += ",\"exp\":" + std::to_string(expires_at.time_since_epoch().count());
  payload += ",\"iat\":" + std::to_string(issued_at.time_since_epoch().count());
  payload += '}';

  // The signature covers the encoded "header.payload" text, exactly what Validate later rebuilds
  // from the token it receives.
  std::string token = base64::EncodeURL(kHeader) + '.' + base64::EncodeURL(payload);
  auto signature = hmac::Sign(hmac::Digest::kSha256, secret_, token);
  if (!signature) return Error{"failed to sign token"};
  token += '.';
  token += base64::EncodeURL(*signature);
  return token;
}

Result<Claims> TokenSigner::Validate(std::string_view token, Clock::time_point now) const {
  if (secret_.empty()) return Error{"token secret is not set"};

  // Exactly two dots are required: "a.b.c" passes, while "a.b" and "a.b.c.d" are refused before
  // any decoding.
  size_t first_dot = token.find('.');
  size_t second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos) {
    return Malformed("a token has exactly three dot-separated segments");
  }
  // The signature is checked over the bytes as received, not over a re-encoding of the decoded
  // parts.
  std::string_view signing_input = token.substr(0, second_dot);
  auto header_text = base64::DecodeURL(token.substr(0, first_dot));
  if (!header_text) return Malformed("could not base64url-decode header");
  auto payload_text = base64::DecodeURL(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload_text) return Malformed("could not base64url-decode payload");
  auto signature = base64::DecodeURL(token.substr(second_dot + 1));
  if (!signature) return Malformed("could not base64url-decode signature");

  auto header = ParseObject(*header_text);
  if (!header) return Malformed("header is not a JSON object");
  const boost::json::value* alg = header->if_contains("alg");
  // A missing or non-string "alg" is treated like an unknown algorithm. Any of the three HMAC
  // digests is accepted, always keyed with the same secret.
  auto digest = alg && alg->is_string() ? DigestForAlg(alg->get_string()) : std::nullopt;
  if (!digest) return Error{"token signing method is unavailable"};

  // The payload is only read once the signature shows it is ours.
  auto expected = hmac::Sign(*digest, secret_, signing_input);
  if (!expected) return Error{"failed to verify token signature"};
  // The size is compared first because CRYPTO_memcmp reads expected->size() bytes from both
  // buffers.
  if (expected->size() != signature->size() ||
      CRYPTO_memcmp(expected->data(), signature->data(), expected->size()) != 0) {
    return Error{"token signature is invalid"};
  }

  auto payload = ParseObject(*payload_text);
  if (!payload) return Malformed("payload is not a JSON object");
  auto claims = ReadClaims(*payload);
  // A claim-type error is passed through unchanged.
  if (!claims) return claims;
  // The time claims are checked only after the signature and claim types have passed.
  if (auto valid = claims->Valid(now); !valid) return valid.error();
  return claims;
}

// Each digest byte becomes two lower-case hex digits, high nibble first, so 0xa3 gives "a3".
std::string TokenHash(std::string_view token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xf];
  }
  return hex;
}

}  // namespace lorvane::jwt
