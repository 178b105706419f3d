/*
 * Converts DateTime to and from MYSQL_TIME for bound parameters and result cells, using the data
 * source's zone.
 */
#include "db/mysql_time.hpp"

#include <mysql.h>

namespace lorvane::db {

void ToMysqlTime(const DateTime& value, bool utc, MYSQL_TIME& out) {
  // Clearing out first means a zero DateTime leaves every field 0, the 0000-00-00 00:00:00 value.
  out = MYSQL_TIME{};
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  if (value.IsZero()) return;
  DateTime t = InZone(value, utc);
  out.year = static_cast<unsigned>(t.year);
  out.month = static_cast<unsigned>(t.month);
  out.day = static_cast<unsigned>(t.day);
  out.hour = static_cast<unsigned>(t.hour);
  out.minute = static_cast<unsigned>(t.minute);
  out.second = static_cast<unsigned>(t.second);
  out.second_part = static_cast<unsigned long>(t.microsecond);
}

Cell FromMysqlTime(const MYSQL_TIME& m, bool date_only, const DataSource& ds) {
  DateTime t;
  // All fields zero leaves t as the default DateTime; any non-zero field, even second_part alone,
  // builds one in the source's zone.
  if (m.year != 0 || m.month != 0 || m.day != 0 || m.hour != 0 || m.minute != 0 || m.second != 0 ||
      m.second_part != 0) {
    t = DateTime{static_cast<int>(m.year),        static_cast<int>(m.month),
                 static_cast<int>(m.day),         static_cast<int>(m.hour),
                 static_cast<int>(m.minute),      static_cast<int>(m.second),
                 static_cast<int>(m.second_part), ds.utc};
  }
  // With parseTime the cell holds the DateTime; otherwise it holds text, through FormatDate for
  // DATE columns.
  if (ds.parse_time) return t;
  return date_only ? FormatDate(t) : FormatDateTime(t);
}

}  // namespace lorvane::db
