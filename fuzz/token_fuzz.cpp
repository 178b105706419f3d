// Bearer tokens: arbitrary text is refused with an error, never accepted or
// thrown; tokens signed with the secret are read back faithfully; changing any
// one character of a good token makes it fail.

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "response/json_writer.hpp"
#include "utils/base64.hpp"
#include "utils/hmac.hpp"
#include "utils/jwt.hpp"

namespace {

constexpr std::string_view kSecret = "fuzzing secret";
const lorvane::jwt::Clock::time_point kNow{std::chrono::seconds(1'800'000'000)};

// The text as it comes back out of the JSON writer (bad UTF-8 as U+FFFD).
std::string AsWritten(std::string_view text) {
  std::string written;
  lorvane::json::WriteString(written, text);
  return std::string(boost::json::parse(written).get_string());
}

std::string Sign(std::string_view header, std::string_view payload) {
  namespace b64 = lorvane::base64;
  std::string token = b64::EncodeURL(header) + '.' + b64::EncodeURL(payload);
  auto signature = lorvane::hmac::Sign(lorvane::hmac::Digest::kSha256, kSecret, token);
  FUZZ_CHECK(signature);
  return token + '.' + b64::EncodeURL(*signature);
}

// Changing one character anywhere must break the token: strict base64url
// gives every byte string one text form, and the signature covers the rest.
void CheckTampering(const lorvane::jwt::TokenSigner& signer, std::string token, std::size_t at,
                    unsigned char to) {
  if (token.empty() || token[at % token.size()] == static_cast<char>(to)) return;
  token[at % token.size()] = static_cast<char>(to);
  FUZZ_CHECK(!signer.Validate(token, kNow));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  lorvane::jwt::TokenSigner signer{std::string(kSecret)};
  std::size_t at = size > 0 ? data[0] * 7u + size : 0;
  unsigned char to = size > 1 ? data[1] : 'A';

  // As a token: no fuzzer guesses an HMAC, so this is always refused.
  auto raw = signer.Validate(input, kNow);
  FUZZ_CHECK(!raw && !raw.error().message.empty());

  // As a header and a payload, signed with the secret.
  lorvane::fuzz::Fields<2> parts(input, '.');
  std::string token = Sign(parts.at[0], parts.at[1]);
  auto claims = signer.Validate(token, kNow);
  if (claims) {
    auto header = boost::json::parse(parts.at[0]);
    FUZZ_CHECK(header.is_object() && header.at("alg") == "HS256");
    auto payload = boost::json::parse(parts.at[1]);
    FUZZ_CHECK(payload.is_object());
    const auto& object = payload.get_object();
    if (const auto* id = object.if_contains("user_id"))
      FUZZ_CHECK(id->to_number<std::int64_t>() == claims->UserID);
    if (const auto* name = object.if_contains("username")) FUZZ_CHECK(name->get_string() == claims->Username);
    if (const auto* exp = object.if_contains("exp")) FUZZ_CHECK(exp->to_number<double>() > 1'800'000'000.0);
    CheckTampering(signer, token, at, to);
  }

  // As a user name and a role, in a token the signer makes.
  lorvane::fuzz::Fields<2> names(input, '\0');
  std::int64_t user_id = static_cast<std::int64_t>(size) * 2654435761 - 1000;
  auto made = signer.Generate(user_id, names.at[0], names.at[1]);
  FUZZ_CHECK(made);
  auto read = signer.Validate(*made, std::chrono::system_clock::now());
  FUZZ_CHECK(read);
  FUZZ_CHECK(read->UserID == user_id);
  FUZZ_CHECK(read->Username == AsWritten(names.at[0]));
  FUZZ_CHECK(read->Role == AsWritten(names.at[1]));
  CheckTampering(signer, *made, at, to);
  return 0;
}
