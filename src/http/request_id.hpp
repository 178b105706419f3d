#pragma once
// Request ids: every reply carries X-Request-Id, and the server's log lines
// for the request carry the same id. A caller's own id is kept when it is
// sane; otherwise the server makes one.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lorvane::http {

inline constexpr std::size_t kRequestIdMax = 128;

// 1 to 128 bytes of visible ASCII (0x21 to 0x7E): no blanks or controls, so
// the id can go into a header and a log line as it is.
bool SaneRequestId(std::string_view id);

// Makes ids of 32 lower-case hex digits: 16 of a random prefix drawn once per
// generator (one per server), then 16 of a counter. Unique within the
// process's server, and unlikely to repeat across processes (64 random bits).
// No lock and no allocation: one relaxed atomic increment per id.
class RequestIds {
 public:
  static constexpr std::size_t kLength = 32;
  using Id = std::array<char, kLength>;

  RequestIds();
  Id Next();

 private:
  std::array<char, 16> prefix_{};
  std::atomic<std::uint64_t> next_{0};
};

// A request id held by value (the caller's may be up to 128 bytes), so that
// keeping one costs no allocation.
class RequestIdText {
 public:
  void Assign(std::string_view id);
  std::string_view View() const { return {text_.data(), size_}; }

 private:
  std::array<char, kRequestIdMax> text_{};
  std::uint8_t size_ = 0;
};

}  // namespace lorvane::http
