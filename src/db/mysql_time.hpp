#pragma once
// Date-times between the program and the client library's MYSQL_TIME: wall
// clock of the data source's zone in both directions.

#include "db/database.hpp"
#include "db/dsn.hpp"
#include "utils/date_time.hpp"

struct st_mysql_time;

namespace lorvane::db {

// The zero DateTime travels as 0000-00-00 00:00:00.
void ToMysqlTime(const DateTime& value, bool utc, st_mysql_time& out);
// A DateTime, or its text ("YYYY-MM-DD" for a DATE column) without parseTime.
Cell FromMysqlTime(const st_mysql_time& m, bool date_only, const DataSource& ds);

}  // namespace lorvane::db
