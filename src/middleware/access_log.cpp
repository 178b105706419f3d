#include "middleware/access_log.hpp"

#include <string>

#include "response/json_out.hpp"
#include "utils/log.hpp"

namespace lorvane::middleware {

void JsonAccessLine(const http::Request& req, const http::Response& res, std::chrono::nanoseconds elapsed) {
  // Kept per thread, so that a line costs no allocation once it has grown.
  thread_local std::string line;
  line.clear();
  json::Out out(line);
  out.BeginRecord()
      .Field("time", log::Rfc3339Stamp())
      .Field("status", static_cast<std::int64_t>(res.status))
      .Key("latency_ms")
      .Double(static_cast<double>(elapsed.count()) / 1e6)
      .Field("remote", req.RemoteAddr())
      .Field("method", req.Method())
      .Field("path", req.Path())
      .Field("request_id", req.RequestId())
      .End();
  line += '\n';
  log::Out(line);
}

}  // namespace lorvane::middleware
