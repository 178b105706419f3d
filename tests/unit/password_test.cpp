#include "utils/password.hpp"

#include <crypt.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lorvane::password {
namespace {

TEST(HashPassword, RefusesMoreThan72Bytes) {
  auto too_long = HashPassword(std::string(73, 'x'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message, "bcrypt: password length exceeds 72 bytes");

  std::string longest(72, 'x');
  auto hash = HashPassword(longest);
  ASSERT_TRUE(hash.ok()) << hash.error().message;
  EXPECT_TRUE(CheckPasswordHash(longest, *hash));
  // The 72nd byte counts.
  EXPECT_FALSE(CheckPasswordHash(std::string(71, 'x') + "y", *hash));
}

TEST(HashPassword, RefusesANulByte) { EXPECT_FALSE(HashPassword(std::string("abc\0def", 7)).ok()); }

TEST(HashPassword, SaltsEachHashAfresh) {
  auto first = HashPassword("secret123");
  auto second = HashPassword("secret123");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  for (const auto& hash : {*first, *second}) {
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_EQ(hash.substr(0, 7), "$2b$10$");
    EXPECT_TRUE(CheckPasswordHash("secret123", hash));
    EXPECT_FALSE(CheckPasswordHash("secret124", hash));
    EXPECT_FALSE(CheckPasswordHash("", hash));
  }
}

TEST(CheckPasswordHash, AcceptsEveryBcryptPrefix) {
  auto hash = HashPassword("pa55word");
  ASSERT_TRUE(hash.ok());
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    std::string variant = prefix + hash->substr(4);
    EXPECT_TRUE(CheckPasswordHash("pa55word", variant)) << variant;
    EXPECT_FALSE(CheckPasswordHash("pa55wore", variant)) << variant;
  }
}

TEST(CheckPasswordHash, VerifiesAHashMadeElsewhere) {
  // A published bcrypt test vector.
  EXPECT_TRUE(CheckPasswordHash("U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
  EXPECT_FALSE(CheckPasswordHash("U*V", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"));
}

TEST(CheckPasswordHash, RefusesWhatIsNotABcryptHash) {
  // A DES crypt of the same password would match if it reached crypt.
  auto data = std::make_unique<crypt_data>();
  std::string des = crypt_rn("pa55word", "ab", data.get(), sizeof *data);
  auto hash = HashPassword("pa55word");
  ASSERT_TRUE(hash.ok());
  std::string other_tail = *hash;
  other_tail.back() = other_tail.back() == 'a' ? 'b' : 'a';

  const std::string cases[] = {
      "",
      "garbage",
      des,
      "$1$abcdefgh$abcdefghijklmnopqrstuv",
      "$2x$" + hash->substr(4),
      hash->substr(0, 59),
      *hash + "a",
      hash->substr(0, 20) + "!" + hash->substr(21),
      other_tail,
  };
  for (const auto& stored : cases) EXPECT_FALSE(CheckPasswordHash("pa55word", stored)) << stored;
  EXPECT_FALSE(CheckPasswordHash(std::string("pa55word\0x", 10), *hash));
}

// Waits until n callers queue for the hasher's slots (a condition, not a
// duration; gives up after ten seconds).
bool WaitForQueue(const Hasher& hasher, unsigned n) {
  for (int i = 0; i < 10000 && hasher.Limit().Waiting() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return hasher.Limit().Waiting() >= n;
}

TEST(Hasher, HashesAndChecksWaitForAFreeSlotAndAnswerAsBefore) {
  const Hasher bounded(2);
  auto stored = bounded.Hash("secret123");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(bounded.Limit().Slots(), 2u);

  // Every slot taken: both calls queue instead of running.
  std::vector<ConcurrencyLimit::Slot> taken;
  for (unsigned i = 0; i < bounded.Limit().Slots(); ++i) taken.push_back(bounded.Limit().Enter());
  std::atomic<bool> hashed{false}, checked{false};
  Result<std::string> fresh = Error{"not run"};
  bool matches = false;
  std::thread hasher([&] {
    fresh = bounded.Hash("another1");
    hashed = true;
  });
  std::thread checker([&] {
    matches = bounded.Check("secret123", *stored);
    checked = true;
  });
  bool queued = WaitForQueue(bounded, 2);
  EXPECT_TRUE(queued);
  EXPECT_FALSE(hashed || checked);
  taken.clear();
  hasher.join();
  checker.join();
  ASSERT_TRUE(fresh.ok()) << fresh.error().message;
  EXPECT_TRUE(bounded.Check("another1", *fresh));
  EXPECT_FALSE(bounded.Check("another2", *fresh));
  EXPECT_TRUE(matches);
}

}  // namespace
}  // namespace lorvane::password
