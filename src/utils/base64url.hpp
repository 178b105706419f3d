#pragma once
// base64url without "=" padding (RFC 4648 section 5), the encoding of token
// parts and reset codes. Decoding is strict: padding, characters outside the
// alphabet and non-zero unused bits are refused, so every byte string has one
// text form.

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::base64url {

std::string Encode(std::string_view bytes);
std::optional<std::string> Decode(std::string_view text);

}  // namespace lorvane::base64url
