/*
 * Tests the rule that decides whether a session token still stands, given its stored state and
 * issue time. Also checks that TokenHash gives a fixed lowercase hex digest that changes with its
 * input.
 */
#include <gtest/gtest.h>

#include "service/session_service.hpp"

namespace lorvane {
namespace {

// Tokens count whole seconds, so the second of a password change is the
// hard case: only the token that made the change stands there.
TEST(TokenStands, LogoutsAndPasswordChanges) {
  constexpr std::int64_t kChange = 1700000000;
  struct Case {
    const char* what;
    repository::TokenState state;
    std::optional<std::int64_t> iat;
    bool stands;
  };
  using State = repository::TokenState;
  // With passwordChangedAt at kChange, an issue time of kChange - 1 or kChange fails and kChange +
  // 1 passes. madeTheChange lets even kChange - 5 pass, but revoked still wins, and a missing
  // issue time fails once a change exists.
  const Case cases[] = {
      {"never changed", State{.account = true}, kChange - 100, true},
      {"logged out", State{.revoked = true, .account = true}, kChange, false},
      {"issued before the change", State{.account = true, .passwordChangedAt = kChange}, kChange - 1, false},
      {"issued in the change's second", State{.account = true, .passwordChangedAt = kChange}, kChange, false},
      {"issued after the change", State{.account = true, .passwordChangedAt = kChange}, kChange + 1, true},
      {"made the change", State{.account = true, .passwordChangedAt = kChange, .madeTheChange = true},
       kChange - 5, true},
      {"made the change, then logged out",
       State{.revoked = true, .account = true, .passwordChangedAt = kChange, .madeTheChange = true}, kChange,
       false},
      {"no issue time after a change", State{.account = true, .passwordChangedAt = kChange}, std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    // Only IssuedAt is set, so across the cases the outcome varies with the state and the issue
    // time alone.
    jwt::Claims claims;
    claims.IssuedAt = c.iat;
    EXPECT_EQ(service::TokenStands(c.state, claims), c.stands) << c.what;
  }
}

TEST(TokenHash, IsTheSha256InHex) {
  EXPECT_EQ(jwt::TokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(jwt::TokenHash("abc"), jwt::TokenHash("abd"));
}

}  // namespace
}  // namespace lorvane
