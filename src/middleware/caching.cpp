/*
 * Tags reply bodies and sets cache headers on outgoing replies. EntityTag hashes the body with
 * XXH3, and NoneMatchHits parses If-None-Match. CacheHeaders builds one reply stage that applies
 * its rules in order: errors first, then requests with a token, then public 200 reads, and last
 * the ETag and the 304.
 */
#include "middleware/caching.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "utils/strings.hpp"

// Header only: the hash is compiled in here.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace lorvane::middleware {

std::string EntityTag(std::string_view body) {
  // Sixteen zero-padded hex digits in quotes, so a hash of 0x1f gives "000000000000001f" quoted.
  return fmt::format("\"{:016x}\"", XXH3_64bits(body.data(), body.size()));
}

bool NoneMatchHits(std::string_view if_none_match, std::string_view tag) {
  if (Trim(if_none_match) == "*") return true;
  while (!if_none_match.empty()) {
    auto comma = if_none_match.find(',');
    std::string_view candidate = Trim(if_none_match.substr(0, comma));
    if_none_match = comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    // With the W/ prefix removed, W/"abc" matches the tag "abc".
    if (candidate.starts_with("W/")) candidate.remove_prefix(2);
    if (candidate == tag) return true;
  }
  return false;
}

http::ReplyStage CacheHeaders(std::chrono::seconds max_age) {
  // Formatted once per stage; 60 seconds gives "public, max-age=60, must-revalidate".
  std::string public_read = fmt::format("public, max-age={}, must-revalidate", max_age.count());
  return [public_read = std::move(public_read)](const http::Request& req, http::Response& res) {
    // Errors are checked first, so even an error without a token is no-store.
    if (res.status >= 400) {
      res.SetHeader("Cache-Control", "no-store");
      return;
    }
    bool read = req.Method() == "GET" || req.Method() == "HEAD";
    if (!req.Header("Authorization").empty()) {
      res.SetHeader("Cache-Control", "no-store");
      if (read) res.SetHeader("Vary", "Authorization, Origin");
      return;
    }
    if (!read || res.status != 200) return;
    // A reply that must never be stored (health probes, scrapes) says so itself.
    if (res.Header("Cache-Control") == "no-store") return;
    res.SetHeader("Cache-Control", public_read);
    res.SetHeader("Vary", "Authorization, Origin");
    // A HEAD reply has no body to tag, and a file is streamed unread.
    if (req.Method() != "GET" || res.file) return;
    // The tag is computed before the body is cleared, and the ETag is kept on the 304.
    std::string tag = EntityTag(res.body);
    bool unchanged = NoneMatchHits(req.Header("If-None-Match"), tag);
    res.SetHeader("ETag", std::move(tag));
    if (!unchanged) return;
    res.status = 304;
    res.body.clear();
    // Header names are compared without case, so "content-type" is removed as well.
    std::erase_if(res.headers, [](const auto& header) {
      return EqualsNoCase(header.first, "Content-Type") || EqualsNoCase(header.first, "Content-Length");
    });
  };
}

}  // namespace lorvane::middleware
