#pragma once
// The process logger: "YYYY/MM/DD HH:MM:SS message" lines on standard error.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace lorvane::log {

// "YYYY/MM/DD HH:MM:SS" of the local time, formatted once per second per
// thread: the zone look-up is the dearest part of a log line.
std::string_view LocalStamp();

void Line(std::string_view message);
// Writes the line, then ends the process with status 1 at once.
[[noreturn]] void Fatal(std::string_view message);

// A diagnostic line on standard output, without the time prefix, written
// at once so lines of concurrent requests stay whole.
void Debug(std::string_view line);

// Client text made safe for a log line: control bytes become "\xNN", so a
// value cannot end the line and forge the next one.
std::string Printable(std::string_view text);

template <class... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace lorvane::log
