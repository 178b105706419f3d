#pragma once
// The reply envelope: every error is {"message": text, "data": null}; a
// success is status 200 with the value as the whole body.

#include <string_view>

#include "http/response.hpp"
#include "response/json_writer.hpp"

namespace lorvane::response {

// Writes status and {"message":..., "data":null}.
void Error(http::Response& res, unsigned status, std::string_view message);
// Writes 200 and the value as JSON.
void Success(http::Response& res, const boost::json::value& value);
// The same for a value given up to the reply: its parts are freed as they are
// written (json::WriteAndFree).
void Success(http::Response& res, boost::json::value&& value);
void Success(http::Response& res, const json::Record& record);
// Writes any status with a JSON body (the rare replies that are neither).
void JSON(http::Response& res, unsigned status, const boost::json::value& value);

}  // namespace lorvane::response
