/*
 * Formats times as HTTP header dates from fixed English name tables, and caches the current time's
 * text per thread, reformatting only when the second changes.
 */
#include "http/http_date.hpp"

#include <cstdio>

namespace lorvane::http {

std::string HttpDate(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                             utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour,
                             utc.tm_min, utc.tm_sec);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string_view HttpDateNow() {
  // Per-thread state needs no lock; the returned view points into text, which a later call on the
  // same thread rewrites once the second changes.
  thread_local std::time_t cached = -1;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != cached) {
    text = HttpDate(now);
    cached = now;
  }
  return text;
}

}  // namespace lorvane::http
