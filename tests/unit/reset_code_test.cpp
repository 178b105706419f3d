/*
 * Checks that a reset code from Issue, written as an expiry time, a dot and a MAC, passes Verify
 * only for the same secret, account and stored hash before its expiry. It also checks that the
 * code fails once any part of it is altered.
 */
#include "utils/reset_code.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::reset_code {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::string_view kSecret = "unit-test-secret";
constexpr std::string_view kHash = "$2b$10$abcdefghijklmnopqrstuu0123456789abcdefghijklmnopqrstu";
const Clock::time_point kIssued{seconds(1'700'000'000)};

std::string IssueGood() {
  auto code = Issue(kSecret, 7, kHash, kIssued);
  EXPECT_TRUE(code.ok());
  return code.ok() ? *code : "";
}

TEST(ResetCode, WorksForItsAccountUntilItExpires) {
  std::string code = IssueGood();
  // The expiry prefix is the issue time plus thirty minutes: 1700000000 + 1800 = 1700001800.
  EXPECT_EQ(code.substr(0, code.find('.')), "1700001800");
  EXPECT_TRUE(Verify(kSecret, code, 7, kHash, kIssued));
  EXPECT_TRUE(Verify(kSecret, code, 7, kHash, kIssued + minutes(30) - seconds(1)));
  // The expiry is exclusive: one second before it passes, and the exact instant fails.
  EXPECT_FALSE(Verify(kSecret, code, 7, kHash, kIssued + minutes(30)));
}

TEST(ResetCode, RefusesOtherAccountsSecretsAndChangedHashes) {
  std::string code = IssueGood();
  std::string changed_hash(kHash);
  // Changing only the last character of the stored hash is enough to refuse the code.
  changed_hash.back() = 'v';
  EXPECT_FALSE(Verify(kSecret, code, 8, kHash, kIssued));
  EXPECT_FALSE(Verify(kSecret, code, 7, changed_hash, kIssued));
  EXPECT_FALSE(Verify("another-secret", code, 7, kHash, kIssued));
  EXPECT_FALSE(Verify("", code, 7, kHash, kIssued));
  EXPECT_FALSE(Issue("", 7, kHash, kIssued).ok());
}

TEST(ResetCode, RefusesTamperedAndMalformedCodes) {
  std::string code = IssueGood();
  std::string mac = code.substr(code.find('.') + 1);
  std::string flipped = mac;
  // Picks "B" when the first character is already "A", so the MAC always changes.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  // Covers a later expiry under the old MAC, a changed, shortened or padded MAC, an extra part,
  // and a signed, spaced or overflowing expiry. It also covers a code with its expiry or its MAC
  // missing, and the empty string.
  const std::string cases[] = {
      "1700003600." + mac,  // expiry pushed back
      "1700001800." + flipped,
      "1700001800." + mac.substr(0, mac.size() - 1),
      "1700001800." + mac + "=",
      "1700001800." + mac + ".x",
      "+1700001800." + mac,
      " 1700001800." + mac,
      "99999999999999999999." + mac,
      "." + mac,
      "1700001800.",
      "1700001800",
      mac,
      "",
  };
  for (const auto& bad : cases) EXPECT_FALSE(Verify(kSecret, bad, 7, kHash, kIssued)) << bad;
}

}  // namespace
}  // namespace lorvane::reset_code
