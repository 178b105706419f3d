#pragma once
// The date form of HTTP header fields (Date, Last-Modified).

#include <ctime>
#include <string>
#include <string_view>

namespace lorvane::http {

// RFC 9110 IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT"; built by hand so
// that the process locale cannot change it.
std::string HttpDate(std::time_t when);
// The current time in that form, formatted once per second per thread.
std::string_view HttpDateNow();

}  // namespace lorvane::http
