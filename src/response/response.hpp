#pragma once
// The reply envelope: every error is {"message": text, "data": null}; a
// success is status 200 with the value as the whole body.

#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>

#include "http/response.hpp"
#include "utils/result.hpp"

namespace lorvane::json {
class Record;
class Out;
}  // namespace lorvane::json

namespace lorvane::response {

// The status that answers an error of this kind: the one table of them.
unsigned StatusOf(ErrorKind kind);

// Answers a failed operation: the status its kind gives, and its message in
// the error envelope.
void Fail(http::Response& res, const Error& error);

// Writes status and {"message":..., "data":null}.
void Error(http::Response& res, unsigned status, std::string_view message);
// Writes 200 and the value as JSON.
void Success(http::Response& res, const boost::json::value& value);
// The same for a value given up to the reply: its parts are freed as they are
// written (json::WriteAndFree).
void Success(http::Response& res, boost::json::value&& value);
void Success(http::Response& res, const json::Record& record);
// Writes 200 and the body that render writes through json::Out: the way a
// typed result reaches the wire.
template <class F>
void Render(http::Response& res, F&& render);
// Writes any status with a JSON body (the rare replies that are neither).
void JSON(http::Response& res, unsigned status, const boost::json::value& value);

// Sends 200 with an already written JSON body.
void SendJSON(http::Response& res, std::string body);

}  // namespace lorvane::response

#include "response/json_out.hpp"

template <class F>
void lorvane::response::Render(http::Response& res, F&& render) {
  std::string body;
  json::Out out(body);
  render(out);
  SendJSON(res, std::move(body));
}
