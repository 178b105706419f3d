#include "utils/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace lorvane::log {

std::string_view LocalStamp() {
  thread_local std::time_t cached = -1;
  thread_local char stamp[32];
  thread_local std::size_t length = 0;
  std::time_t now = std::time(nullptr);
  if (now != cached) {
    std::tm local{};
    localtime_r(&now, &local);
    length = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    cached = now;
  }
  return {stamp, length};
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Line(std::string_view message) {
  std::string line(LocalStamp());
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  // One write per line keeps lines from different threads whole.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w <= 0) break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

void Debug(std::string_view line) {
  while (!line.empty()) {
    ssize_t w = ::write(STDOUT_FILENO, line.data(), line.size());
    if (w <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(w));
  }
}

void Fatal(std::string_view message) {
  Line(message);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace lorvane::log
