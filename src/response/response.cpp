#include "response/response.hpp"

namespace lorvane::response {

namespace {
constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";
}

void Error(http::Response& res, unsigned status, std::string_view message) {
  // ErrorResponse: "message" then "data", always null here.
  std::string body = "{\"message\":";
  json::WriteString(body, message);
  body += ",\"data\":null}";
  res.Send(status, kJSONContentType, std::move(body));
}

void JSON(http::Response& res, unsigned status, const boost::json::value& value) {
  res.Send(status, kJSONContentType, json::ToString(value));
}

void Success(http::Response& res, const boost::json::value& value) { JSON(res, 200, value); }

void Success(http::Response& res, boost::json::value&& value) {
  std::string body;
  json::WriteAndFree(body, value);
  res.Send(200, kJSONContentType, std::move(body));
}

void Success(http::Response& res, const json::Record& record) {
  res.Send(200, kJSONContentType, json::ToString(record));
}

}  // namespace lorvane::response
