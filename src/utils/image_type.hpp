#pragma once
// The image formats the system stores, told by their first bytes.

#include <string_view>

namespace lorvane {

// "image/png", "image/jpeg", "image/gif" or "image/webp" when the bytes begin
// as that format does; "" for anything else.
inline std::string_view SniffImageType(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (head.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (head.starts_with("GIF87a"sv) || head.starts_with("GIF89a"sv)) return "image/gif";
  if (head.starts_with("RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv) return "image/webp";
  return {};
}

}  // namespace lorvane
