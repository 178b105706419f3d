#pragma once
// base64 (RFC 4648) in the two forms the system reads:
// - base64url without "=" padding (section 5), the encoding of token parts and
//   reset codes. Decoding is strict: padding, characters outside the alphabet
//   and non-zero unused bits are refused, so every byte string has one text
//   form.
// - the standard alphabet with its "=" padding required, as image data URIs
//   carry it; CR and LF are skipped, as mail and some clients wrap the text.
// One decoder serves both.

#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace lorvane::base64 {

std::string EncodeURL(std::string_view bytes);
std::optional<std::string> DecodeURL(std::string_view text);

// Errors name the first offending byte of the text without its line breaks.
Result<std::string> Decode(std::string_view text);

}  // namespace lorvane::base64
