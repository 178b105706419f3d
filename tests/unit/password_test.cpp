#include "utils/password.hpp"

#include <crypt.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// Waits until n calls queue for the hasher's threads (a condition, not a
// duration; gives up after ten seconds).
bool WaitForQueue(const Hasher& hasher, unsigned n) {
  for (int i = 0; i < 10000 && hasher.Queued() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return hasher.Queued() >= n;
}

// The nice value of each thread of this process named name.
std::vector<int> NiceOfThreadsNamed(const std::string& name) {
  std::vector<int> nice;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line != name) continue;
    errno = 0;
    int value = getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string())));
    nice.push_back(errno == 0 ? value : -100);
  }
  return nice;
}

TEST(Hasher, RunsOnThreadsOfItsOwnAtTheLowestPriority) {
  const Hasher hasher(2);
  EXPECT_EQ(hasher.Threads(), 2u);
  // Each thread lowers itself as it starts, before it takes a first call.
  ASSERT_TRUE(hasher.Hash("warm-up1").ok());
  ASSERT_TRUE(hasher.Hash("warm-up2").ok());
  auto nice = NiceOfThreadsNamed("lorvane-hash");
  EXPECT_GE(nice.size(), 2u);
  for (int value : nice) EXPECT_EQ(value, 19);
}

TEST(Hasher, CallsQueueForItsThreadsAndAnswerAsBefore) {
  const Hasher hasher(2);
  auto stored = hasher.Hash("secret123");
  ASSERT_TRUE(stored.ok()) << stored.error().message;

  // Eight callers on two threads: some wait their turn, all get answers.
  std::vector<std::thread> callers;
  std::atomic<int> matched{0};
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] { matched += hasher.Check("secret123", *stored) ? 1 : 0; });
  }
  EXPECT_TRUE(WaitForQueue(hasher, 1));
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(matched, 8);
  EXPECT_EQ(hasher.Queued(), 0u);

  auto fresh = hasher.Hash("another1");
  ASSERT_TRUE(fresh.ok()) << fresh.error().message;
  EXPECT_TRUE(hasher.Check("another1", *fresh));
  EXPECT_FALSE(hasher.Check("another2", *fresh));
  EXPECT_FALSE(hasher.Hash(std::string(73, 'x')).ok());
}

// Before each hash a thread looks at the requests in flight: while requests
// other than its callers are served it looks again and again (it waits),
// for a bounded time, and the call is still answered.
TEST(Hasher, GivesWayWhileOtherRequestsAreServed) {
  struct Case {
    std::size_t in_flight;  // counting the one caller
    bool gives_way;
  };
  for (Case c : {Case{1, false}, Case{4, true}}) {
    std::atomic<int> looks{0};
    const Hasher hasher(1, [&] {
      ++looks;
      return c.in_flight;
    });
    auto stored = hasher.Hash("secret123");  // the first hash has no length to wait by
    ASSERT_TRUE(stored.ok());
    looks = 0;
    EXPECT_TRUE(hasher.Check("secret123", *stored)) << c.in_flight;
    if (c.gives_way) {
      EXPECT_GE(looks, 2) << c.in_flight;
    } else {
      EXPECT_EQ(looks, 1) << c.in_flight;
    }
  }
}

}  // namespace
}  // namespace lorvane::password
