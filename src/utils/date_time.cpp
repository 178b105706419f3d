#include "utils/date_time.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace lorvane {
namespace {

DateTime FromTm(const std::tm& tm, int microsecond, bool utc) {
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,  tm.tm_hour,
                  tm.tm_min,         tm.tm_sec,     microsecond, utc};
}

DateTime Now(bool utc) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (utc) {
    gmtime_r(&ts.tv_sec, &tm);
  } else {
    localtime_r(&ts.tv_sec, &tm);
  }
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 1000), utc);
}

std::tm ToTm(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}

// The local zone's offset from UTC, in seconds, at that local wall-clock time
// (so summer and winter times of one zone get their own offsets).
long LocalOffsetAt(const DateTime& t) {
  std::tm tm = ToTm(t);
  std::time_t instant = std::mktime(&tm);
  std::tm local{};
  localtime_r(&instant, &local);
  return local.tm_gmtoff;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `width` decimal digits at `pos`.
bool Digits(std::string_view text, std::size_t pos, std::size_t width, int& out) {
  if (pos + width > text.size()) return false;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + pos, text.data() + pos + width, out);
  return true;
}

// Every row of a list or a thread formats its times, and parsing fmt's
// format string each time was a visible share of a page: values whose fields
// fill their widths exactly are written digit by digit; any other value (a
// negative or five-digit year) still goes through fmt, which pads the same way.
bool Fits(const DateTime& t) {
  auto two = [](int v) { return v >= 0 && v <= 99; };
  return t.year >= 0 && t.year <= 9999 && two(t.month) && two(t.day) && two(t.hour) && two(t.minute) &&
         two(t.second);
}

void PutDigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "YYYY-MM-DD", then, with time, sep and "HH:MM:SS".
std::string Fixed(const DateTime& t, char sep, bool with_time) {
  char buf[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                  sep, '0', '0', ':', '0', '0', ':', '0', '0'};
  PutDigits(buf, t.year, 4);
  PutDigits(buf + 5, t.month, 2);
  PutDigits(buf + 8, t.day, 2);
  if (!with_time) return std::string(buf, 10);
  PutDigits(buf + 11, t.hour, 2);
  PutDigits(buf + 14, t.minute, 2);
  PutDigits(buf + 17, t.second, 2);
  return std::string(buf, sizeof buf);
}

}  // namespace

DateTime InZone(const DateTime& t, bool utc) {
  if (t.utc == utc || t.IsZero()) return t;
  std::tm tm = ToTm(t);
  std::tm out{};
  if (t.utc) {
    std::time_t instant = timegm(&tm);
    localtime_r(&instant, &out);
  } else {
    std::time_t instant = std::mktime(&tm);
    gmtime_r(&instant, &out);
  }
  return FromTm(out, t.microsecond, utc);
}

DateTime NowLocal() { return Now(false); }
DateTime NowUTC() { return Now(true); }

std::string FormatRFC3339(const DateTime& t) {
  std::string out = Fits(t) ? Fixed(t, 'T', true)
                            : fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month, t.day,
                                          t.hour, t.minute, t.second);
  if (t.microsecond != 0) {
    std::string fraction = fmt::format("{:06d}", t.microsecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  long offset = t.utc ? 0 : LocalOffsetAt(t);
  if (offset == 0) {
    out += 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    long minutes = (offset < 0 ? -offset : offset) / 60;
    out += fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
  }
  return out;
}

std::string FormatDateTime(const DateTime& t) {
  if (Fits(t)) return Fixed(t, ' ', true);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string FormatDate(const DateTime& t) {
  if (Fits(t)) return Fixed(t, ' ', false);
  return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day);
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
  DateTime t;
  t.utc = false;
  if (!Digits(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, t.month) ||
      text[7] != '-' || !Digits(text, 8, 2, t.day)) {
    return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysIn(t.year, t.month)) return std::nullopt;
  if (text.size() == 10) return t;

  if (text.size() < 19 || text[10] != ' ' || !Digits(text, 11, 2, t.hour) || text[13] != ':' ||
      !Digits(text, 14, 2, t.minute) || text[16] != ':' || !Digits(text, 17, 2, t.second)) {
    return std::nullopt;
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  if (text.size() == 19) return t;

  // Fraction: one to six digits, read as microseconds.
  std::size_t digits = text.size() - 20;
  if (text[19] != '.' || digits < 1 || digits > 6) return std::nullopt;
  int fraction = 0;
  if (!Digits(text, 20, digits, fraction)) return std::nullopt;
  for (std::size_t i = digits; i < 6; ++i) fraction *= 10;
  t.microsecond = fraction;
  return t;
}

}  // namespace lorvane
