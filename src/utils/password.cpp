#include "utils/password.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace lorvane::password {

namespace {

constexpr size_t kBcryptHashLength = 60;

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

Result<std::string> Hasher::Hash(std::string_view password) const {
  auto slot = limit_.Enter();
  return HashPassword(password);
}

bool Hasher::Check(std::string_view password, std::string_view hash) const {
  auto slot = limit_.Enter();
  return CheckPasswordHash(password, hash);
}

}  // namespace lorvane::password
