/*
 * Computes an HMAC of data under key with a chosen SHA-2 digest through OpenSSL, giving the raw
 * MAC bytes or nothing when the library fails.
 */
#include "utils/hmac.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace lorvane::hmac {
namespace {

const EVP_MD* Evp(Digest digest) {
  switch (digest) {
    case Digest::kSha384:
      return EVP_sha384();
    case Digest::kSha512:
      return EVP_sha512();
    case Digest::kSha256:
      break;
  }
  // kSha256 and any value outside the enum end here, so SHA-256 is the default.
  return EVP_sha256();
}

}  // namespace

std::optional<std::string> Sign(Digest digest, std::string_view key, std::string_view data) {
  // Sized for the largest digest; length receives the actual size, 32, 48 or 64 bytes.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(Evp(digest), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length) == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace lorvane::hmac
