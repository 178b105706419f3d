// Both forms of the base64 decoder: the strict base64url of tokens and reset
// codes, and the padded standard form of image data URIs.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "utils/base64.hpp"

namespace {

// Standard padded base64, from the url-safe encoder.
std::string StdEncode(std::string_view bytes) {
  std::string text = lorvane::base64::EncodeURL(bytes);
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text += '=';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace b64 = lorvane::base64;

  // base64url: every byte string has exactly one text form.
  auto decoded = b64::DecodeURL(input);
  if (decoded) FUZZ_CHECK(b64::EncodeURL(*decoded) == input);
  std::string encoded = b64::EncodeURL(input);
  FUZZ_CHECK(encoded.size() == (input.size() * 4 + 2) / 3);
  auto back = b64::DecodeURL(encoded);
  FUZZ_CHECK(back && *back == input);

  // Standard base64: line breaks are skipped; what decodes encodes back to
  // the same text but for the unused low bits of the last digit.
  auto image_bytes = lorvane::base64::Decode(input);
  if (image_bytes) {
    std::string clean;
    for (char c : input)
      if (c != '\r' && c != '\n') clean += c;
    std::string again = StdEncode(*image_bytes);
    FUZZ_CHECK(again.size() == clean.size());
    auto last_digit = clean.find_last_not_of('=');
    for (std::size_t i = 0; i < clean.size(); ++i) {
      if (i != last_digit) FUZZ_CHECK(again[i] == clean[i]);
    }
  }
  std::string standard = StdEncode(input);
  auto plain = lorvane::base64::Decode(standard);
  FUZZ_CHECK(plain && *plain == input);
  // Wrapped at 76 characters with CRLF, as mail and some clients send it.
  std::string wrapped;
  for (std::size_t i = 0; i < standard.size(); i += 76) wrapped += standard.substr(i, 76) + "\r\n";
  auto unwrapped = lorvane::base64::Decode(wrapped);
  FUZZ_CHECK(unwrapped && *unwrapped == input);
  return 0;
}
