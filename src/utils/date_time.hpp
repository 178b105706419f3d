#pragma once
// Stored date-times are wall-clock values of the server's local zone; this is
// the one type that carries them between the database and the replies.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane {

struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  // True for values in UTC rather than the local zone (the zero value, and
  // values read through a data source with loc=UTC).
  bool utc = true;

  auto operator<=>(const DateTime&) const = default;
  bool IsZero() const {
    return year == 1 && month == 1 && day == 1 && hour == 0 && minute == 0 && second == 0 && microsecond == 0;
  }
};

// The program's clock as local wall-clock time, to the microsecond.
DateTime NowLocal();
// The same instant as UTC wall-clock time.
DateTime NowUTC();

// The same instant as wall-clock time in UTC (utc) or in the local zone.
DateTime InZone(const DateTime& t, bool utc);

// RFC 3339 with the value's zone offset ("Z" for UTC) and fractional seconds
// only when they are not zero, trailing zeros dropped.
std::string FormatRFC3339(const DateTime& t);
// "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD", no zone designator.
std::string FormatDateTime(const DateTime& t);
std::string FormatDate(const DateTime& t);

// Reads "YYYY-MM-DD HH:MM:SS[.ffffff]" or "YYYY-MM-DD" as local wall-clock.
std::optional<DateTime> ParseDateTime(std::string_view text);

}  // namespace lorvane
