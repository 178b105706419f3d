#pragma once
// The process logger: "YYYY/MM/DD HH:MM:SS message" lines on standard error.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace lorvane::log {

// "YYYY/MM/DD HH:MM:SS" of the local time, formatted once per second per
// thread: the zone look-up is the dearest part of a log line.
std::string_view LocalStamp();
// The same moment as RFC 3339 with the zone's offset ("2026-01-02T15:04:05+01:00").
std::string_view Rfc3339Stamp();

// Writes "YYYY/MM/DD HH:MM:SS message", or "YYYY/MM/DD HH:MM:SS [id] message"
// on a thread serving a request (RequestScope).
void Line(std::string_view message);

// While it lives, the calling thread's log lines carry this request id. The
// id must outlive the scope; scopes nest.
class RequestScope {
 public:
  explicit RequestScope(std::string_view id);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  std::string_view previous_;
};
// Writes the line, then ends the process with status 1 at once.
[[noreturn]] void Fatal(std::string_view message);

// Standard output carries the access log and the diagnostic lines. They are
// buffered in order, whole lines only, and written when 64 KiB have gathered
// and at least every 100 ms (by a thread started with the first line), so a
// request costs no system call for its line. Flush writes what is pending
// now; it also runs at normal exit and before Fatal ends the process.
void Out(std::string_view line);
void Flush();

// A diagnostic line on standard output, without the time prefix.
inline void Debug(std::string_view line) { Out(line); }

// Client text made safe for a log line: control bytes become "\xNN", so a
// value cannot end the line and forge the next one.
std::string Printable(std::string_view text);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace lorvane::log
