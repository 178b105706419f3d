#pragma once
// The access log in JSON (ACCESS_LOG_FORMAT=json): one object per line with
// the facts of the text line and the request id, for log shippers.

#include <chrono>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lorvane::middleware {

// {"time":"2026-01-02T15:04:05+01:00","status":200,"latency_ms":1.234,
//  "remote":"127.0.0.1","method":"GET","path":"/tools/profile","request_id":"..."}
// on standard output, through the same buffer as the text lines.
void JsonAccessLine(const http::Request& req, const http::Response& res, std::chrono::nanoseconds elapsed);

}  // namespace lorvane::middleware
