#pragma once
// The reply envelope: every error is {"message": text, "data": null}; a
// success is status 200 with the value as the whole body.

#include <string>
#include <string_view>

#include "http/response.hpp"
#include "utils/rate_limiter.hpp"
#include "utils/result.hpp"

namespace lorvane::response {

// The status that answers an error of this kind: the one table of them.
unsigned StatusOf(ErrorKind kind);

// Answers a failed operation: the status its kind gives, and its message in
// the error envelope.
void Fail(http::Response& res, const Error& error);

// Writes status and {"message":..., "data":null}.
void Error(http::Response& res, unsigned status, std::string_view message);
// The X-RateLimit-Limit, -Remaining and -Reset headers of a limited route.
void RateHeaders(http::Response& res, const RateDecision& decision);
// 429 in the error envelope, with those headers and Retry-After.
void TooManyRequests(http::Response& res, const RateDecision& decision);
// Writes 200 and the body that render writes through json::Out: the way a
// typed result reaches the wire.
template <class F>
void Render(http::Response& res, F&& render);
// Sends 200 with an already written JSON body.
void SendJSON(http::Response& res, std::string body);

}  // namespace lorvane::response

#include "response/json_out.hpp"

template <class F>
void lorvane::response::Render(http::Response& res, F&& render) {
  // Room for a detail at once; a page then grows in a few doublings rather
  // than a dozen small ones.
  std::string body;
  body.reserve(4096);
  json::Out out(body);
  render(out);
  SendJSON(res, std::move(body));
}
