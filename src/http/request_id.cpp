/*
 * Builds request ids from a hex prefix drawn once from a random 64-bit value plus a hex counter,
 * checks ids callers send, and copies an id into fixed storage.
 */
#include "http/request_id.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace lorvane::http {
namespace {

constexpr char kIdDigits[] = "0123456789abcdef";

void WriteIdDigits(std::uint64_t value, char* out) {
  // Writes exactly 16 digits, most significant first and zero-padded: 0x2a gives
  // "000000000000002a".
  for (int i = 15; i >= 0; --i) {
    out[i] = kIdDigits[value & 0xf];
    value >>= 4;
  }
}

std::uint64_t RandomPrefix() {
  std::uint64_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1) return value;
  // Without OpenSSL's generator the ids still differ within the process;
  // mix in what tells processes apart.
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

bool SaneRequestId(std::string_view id) {
  if (id.empty() || id.size() > kRequestIdMax) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

RequestIds::RequestIds() { WriteIdDigits(RandomPrefix(), prefix_.data()); }

RequestIds::Id RequestIds::Next() {
  Id id;
  std::memcpy(id.data(), prefix_.data(), prefix_.size());
  // Relaxed ordering suffices since only each value's uniqueness matters; the counter starts at 0
  // and wraps after 2^64 ids.
  WriteIdDigits(next_.fetch_add(1, std::memory_order_relaxed), id.data() + prefix_.size());
  return id;
}

void RequestIdText::Assign(std::string_view id) {
  // Longer ids are cut to 128 bytes, which still fits the uint8_t size.
  size_ = static_cast<std::uint8_t>(std::min(id.size(), text_.size()));
  std::memcpy(text_.data(), id.data(), size_);
}

}  // namespace lorvane::http
