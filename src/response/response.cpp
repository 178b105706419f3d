#include "response/response.hpp"

#include "response/json_writer.hpp"

namespace lorvane::response {

namespace {
constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";
}

unsigned StatusOf(ErrorKind kind) {
  // Where the routes document another status for a kind, that one is here:
  // the ownership refusals (not the author, not the submitter) are answered
  // with 500 and their text on every route that has them, and a lost database
  // with 500 and the route's wrapped text. No route of today answers 409:
  // registration answers a taken name with 400, as invalid input, and the
  // e-mail change a taken address with 500. The admin gate's 403 and the
  // token checks' 401 are the middleware's own answers.
  switch (kind) {
    case ErrorKind::InvalidInput:
      return 400;
    case ErrorKind::Unauthorized:
      return 401;
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::Conflict:
      return 409;
    case ErrorKind::Forbidden:
    case ErrorKind::Unavailable:
    case ErrorKind::Internal:
      return 500;
  }
  return 500;
}

void Fail(http::Response& res, const lorvane::Error& error) {
  Error(res, StatusOf(error.kind), error.message);
}

void SendJSON(http::Response& res, std::string body) { res.Send(200, kJSONContentType, std::move(body)); }

void Error(http::Response& res, unsigned status, std::string_view message) {
  // ErrorResponse: "message" then "data", always null here.
  std::string body = "{\"message\":";
  json::WriteString(body, message);
  body += ",\"data\":null}";
  res.Send(status, kJSONContentType, std::move(body));
}

void RateHeaders(http::Response& res, const RateDecision& decision) {
  res.SetHeader("X-RateLimit-Limit", std::to_string(decision.limit));
  res.SetHeader("X-RateLimit-Remaining", std::to_string(decision.remaining));
  res.SetHeader("X-RateLimit-Reset", std::to_string(decision.resetSeconds));
}

void TooManyRequests(http::Response& res, const RateDecision& decision) {
  RateHeaders(res, decision);
  res.SetHeader("Retry-After", std::to_string(decision.resetSeconds));
  Error(res, 429, "too many requests, try again later");
}

}  // namespace lorvane::response
