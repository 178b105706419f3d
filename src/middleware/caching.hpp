#pragma once
// What caches and front ends may do with a reply, decided once for every
// reply on its way out (Router::OnReply):
//
// - a public read (GET without Authorization) answered 200 carries
//   "Cache-Control: public, max-age=<max_age>, must-revalidate" and
//   "Vary: Authorization, Origin" (the CORS headers follow the Origin, and
//   a token makes the reply private); one whose body is in memory also
//   carries a strong ETag, and If-None-Match with that tag answers 304 with
//   no body. Files streamed from disk (the uploads) go without an ETag.
// - a reply to a request with a token, and every 4xx and 5xx, carries
//   "Cache-Control: no-store" (reads with a token also the Vary).
// - other replies (writes without a token, preflights) are left alone.
//
// The ETag is the XXH3 64-bit hash of the exact body bytes, in hex: fast
// enough for every reply, and a different body gets a different tag but for
// a chance of one in 2^64.

#include <chrono>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace lorvane::middleware {

http::ReplyStage CacheHeaders(std::chrono::seconds max_age);

// The strong entity tag of a body: the quoted hex XXH3-64 of its bytes.
std::string EntityTag(std::string_view body);
// Whether an If-None-Match value names the tag: "*", or a list of tags
// compared weakly (a W/ prefix is ignored).
bool NoneMatchHits(std::string_view if_none_match, std::string_view tag);

}  // namespace lorvane::middleware
