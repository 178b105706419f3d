#include "utils/password.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "utils/long_wait.hpp"

namespace lorvane::password {

namespace {

constexpr size_t kBcryptHashLength = 60;
// How often a hashing thread that gives way looks again at the requests.
constexpr std::chrono::milliseconds kGiveWayStep{2};

// "$2a$", "$2b$" or "$2y$", a two-digit cost, "$", then 53 characters of
// bcrypt's own base64 alphabet (22 of salt, 31 of hash). Checked first so that
// crypt never falls back to another scheme (a bare "ab..." would be DES).
bool LooksLikeBcrypt(std::string_view hash) {
  if (hash.size() != kBcryptHashLength) return false;
  if (hash.substr(0, 2) != "$2" || std::string_view("aby").find(hash[2]) == std::string_view::npos ||
      hash[3] != '$' || hash[6] != '$') {
    return false;
  }
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!is_digit(hash[4]) || !is_digit(hash[5])) return false;
  for (char c : hash.substr(7)) {
    bool in_alphabet =
        c == '.' || c == '/' || is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!in_alphabet) return false;
  }
  return true;
}

// crypt_data is about 32 KiB: too much for a worker thread's stack.
std::unique_ptr<crypt_data> NewCryptData() { return std::make_unique<crypt_data>(); }

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) return Error{"bcrypt: password length exceeds 72 bytes"};
  if (password.find('\0') != std::string_view::npos) return Error{"bcrypt: password contains a NUL byte"};

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  errno = 0;
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr) {
    return Error{std::string("bcrypt: cannot make a salt: ") + std::strerror(errno)};
  }
  auto data = NewCryptData();
  std::string text(password);  // NUL-terminated for crypt
  const char* hash = crypt_rn(text.c_str(), setting, data.get(), sizeof *data);
  // crypt reports failure as NULL or a text starting with "*".
  if (hash == nullptr || hash[0] == '*') return Error{"bcrypt: hashing failed"};
  return std::string(hash);
}

bool CheckPasswordHash(std::string_view password, std::string_view hash) {
  if (!LooksLikeBcrypt(hash) || password.find('\0') != std::string_view::npos) return false;
  auto data = NewCryptData();
  std::string text(password);
  std::string setting(hash);
  const char* computed = crypt_rn(text.c_str(), setting.c_str(), data.get(), sizeof *data);
  if (computed == nullptr || std::strlen(computed) != hash.size()) return false;
  return CRYPTO_memcmp(computed, hash.data(), hash.size()) == 0;
}

struct Hasher::Pool {
  explicit Pool(RequestsInFlight in_flight) : in_flight(std::move(in_flight)) {}

  const RequestsInFlight in_flight;
  std::mutex mu;
  std::condition_variable wake;  // a job queued, or stopping
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  std::size_t callers = 0;  // calls queued or running
  bool stopping = false;

  // Requests in flight that are not waiting for a hash.
  bool OthersServed() const { return in_flight && in_flight() > callers; }

  // Called with the lock held; returns with it held.
  void GiveWayToRequests(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds last_hash) {
    auto until = std::chrono::steady_clock::now() + last_hash * kPatience;
    while (!stopping && OthersServed() && std::chrono::steady_clock::now() < until)
      wake.wait_for(lock, kGiveWayStep);
  }

  void Run() {
    // Nice 19 rather than SCHED_IDLE, which measured worse in the login
    // flood (bench/README.md): a core that runs only SCHED_IDLE work counts
    // as idle when the kernel places woken threads. Lowering is always
    // allowed.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    pthread_setname_np(pthread_self(), "lorvane-hash");
    std::chrono::nanoseconds last_hash{0};
    std::unique_lock lock(mu);
    while (true) {
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping, with nothing left to answer
      GiveWayToRequests(lock, last_hash);
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      auto started = std::chrono::steady_clock::now();
      job();
      last_hash = std::chrono::steady_clock::now() - started;
      lock.lock();
    }
  }

  // Runs work on a hashing thread and returns its answer. The answer and
  // its signal are handed over under the lock, so the caller's frame is
  // never touched after the caller has left.
  template <class T>
  T Await(const std::function<T()>& work) {
    // A handler thread waiting here holds no database connection; its pool
    // lets another thread serve requests meanwhile. (Made before the lock is
    // taken and ended after it is let go: the pool takes a lock of its own.)
    LongWait waiting;
    std::optional<T> answer;
    std::condition_variable ready;
    std::unique_lock lock(mu);
    ++callers;
    jobs.emplace_back([&] {
      T value = work();
      std::lock_guard relock(mu);
      answer = std::move(value);
      --callers;
      ready.notify_one();
    });
    wake.notify_one();
    ready.wait(lock, [&] { return answer.has_value(); });
    return std::move(*answer);
  }
};

Hasher::Hasher(unsigned threads, RequestsInFlight in_flight)
    : pool_(std::make_unique<Pool>(std::move(in_flight))) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    pool_->threads.emplace_back([pool = pool_.get()] { pool->Run(); });
  }
}

Hasher::~Hasher() {
  {
    std::lock_guard lock(pool_->mu);
    pool_->stopping = true;
  }
  pool_->wake.notify_all();
  for (auto& thread : pool_->threads) thread.join();
}

Result<std::string> Hasher::Hash(std::string_view password) const {
  return pool_->Await<Result<std::string>>([password] { return HashPassword(password); });
}

bool Hasher::Check(std::string_view password, std::string_view hash) const {
  return pool_->Await<bool>([password, hash] { return CheckPasswordHash(password, hash); });
}

unsigned Hasher::Threads() const { return static_cast<unsigned>(pool_->threads.size()); }

std::size_t Hasher::Queued() const {
  std::lock_guard lock(pool_->mu);
  return pool_->jobs.size();
}

}  // namespace lorvane::password
