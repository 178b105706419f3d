// Both base64 decoders: the strict base64url of tokens and reset codes, and
// the padded standard form of image data URIs.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "utils/base64url.hpp"
#include "utils/image.hpp"

namespace {

// Standard padded base64, from the url-safe encoder.
std::string StdEncode(std::string_view bytes) {
  std::string text = lorvane::base64url::Encode(bytes);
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
  namespace b64u = lorvane::base64url;

  // base64url: every byte string has exactly one text form.
  auto decoded = b64u::Decode(input);
  if (decoded) FUZZ_CHECK(b64u::Encode(*decoded) == input);
  std::string encoded = b64u::Encode(input);
  FUZZ_CHECK(encoded.size() == (input.size() * 4 + 2) / 3);
  auto back = b64u::Decode(encoded);
  FUZZ_CHECK(back && *back == input);

  // Standard base64: line breaks are skipped; what decodes encodes back to
  // the same text but for the unused low bits of the last digit.
  auto image_bytes = lorvane::image::decodeBase64(input);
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
  auto plain = lorvane::image::decodeBase64(standard);
  FUZZ_CHECK(plain && *plain == input);
  // Wrapped at 76 characters with CRLF, as mail and some clients send it.
  std::string wrapped;
  for (std::size_t i = 0; i < standard.size(); i += 76) wrapped += standard.substr(i, 76) + "\r\n";
  auto unwrapped = lorvane::image::decodeBase64(wrapped);
  FUZZ_CHECK(unwrapped && *unwrapped == input);
  return 0;
}
