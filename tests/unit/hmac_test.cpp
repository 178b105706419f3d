/*
 * Checks that Sign computes HMAC under each supported digest, for one fixed key and message, and
 * compares the lowercase hex of each result with a fixed expected string.
 */
#include "utils/hmac.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::hmac {
namespace {

// Turns raw bytes into lowercase hex, high half of each byte first, so the byte 0x5b becomes "5b"
// and the output is twice the input's length.
std::string Hex(const std::string& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// RFC 4231, test case 2.
TEST(Hmac, MatchesThePublishedVectors) {
  const std::pair<Digest, std::string> cases[] = {
      {Digest::kSha256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Digest::kSha384,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {Digest::kSha512,
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab"
       "1a3"
       "4d4a6b4b636e070a38bce737"},
  };
  for (const auto& [digest, expected] : cases) {
    auto mac = Sign(digest, "Jefe", "what do ya want for nothing?");
    // Sign returns an optional; stopping here keeps the next line from dereferencing an empty
    // result.
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(Hex(*mac), expected);
  }
}

}  // namespace
}  // namespace lorvane::hmac
