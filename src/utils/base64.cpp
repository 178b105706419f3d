#include "utils/base64.hpp"

#include <array>
#include <cstdint>

namespace lorvane::base64 {

namespace {

constexpr std::string_view kURLAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Table = std::array<int8_t, 256>;

constexpr Table MakeDecodeTable(std::string_view alphabet) {
  Table table{};
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr Table kURLTable = MakeDecodeTable(kURLAlphabet);
constexpr Table kStdTable = MakeDecodeTable(kStdAlphabet);

// The digits of text, without padding, as bytes; nothing when a character is
// outside the alphabet, and bad is then its index. unused_bits_zero tells
// whether the bits left after the last whole byte are all zero.
std::optional<std::string> DecodeDigits(std::string_view text, const Table& table, size_t& bad,
                                        bool& unused_bits_zero) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int8_t v = table[static_cast<unsigned char>(text[i])];
    if (v < 0) {
      bad = i;
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<uint32_t>(v);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  unused_bits_zero = (bits & ((1u << bit_count) - 1)) == 0;
  return out;
}

}  // namespace

std::string EncodeURL(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kURLAlphabet[(n >> 18) & 63];
    out += kURLAlphabet[(n >> 12) & 63];
    out += kURLAlphabet[(n >> 6) & 63];
    out += kURLAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kURLAlphabet[(n >> 18) & 63];
    out += kURLAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    uint32_t n =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kURLAlphabet[(n >> 18) & 63];
    out += kURLAlphabet[(n >> 12) & 63];
    out += kURLAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::string> DecodeURL(std::string_view text) {
  // One leftover character cannot carry a whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  size_t bad = 0;
  bool unused_zero = false;
  auto out = DecodeDigits(text, kURLTable, bad, unused_zero);
  if (!out || !unused_zero) return std::nullopt;
  return out;
}

Result<std::string> Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0) return Error{"illegal base64 data: length is not a multiple of 4"};
  // Only the last group may end in padding: "xxx=" or "xx==". A "=" anywhere
  // else is a character outside the alphabet. The unused bits before the
  // padding are not checked.
  size_t padding = 0;
  if (!clean.empty() && clean.back() == '=') padding = clean[clean.size() - 2] == '=' ? 2 : 1;
  size_t bad = 0;
  bool unused_zero = false;
  auto out =
      DecodeDigits(std::string_view(clean).substr(0, clean.size() - padding), kStdTable, bad, unused_zero);
  if (!out) return Error{"illegal base64 data at input byte " + std::to_string(bad)};
  return std::move(*out);
}

}  // namespace lorvane::base64
