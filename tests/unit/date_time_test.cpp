/*
 * Tests the date-time utilities. FormatRFC3339 writes a DateTime with the local zone's offset at
 * that wall-clock time, or Z for a UTC value. FormatDateTime and FormatDate write text without a
 * zone, and ParseDateTime reads local wall-clock text into a DateTime. The zone tests switch TZ
 * through ZoneTest, which restores the earlier setting afterwards.
 */
#include "utils/date_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace lorvane {
namespace {

// Switches the process's local zone for one test and restores it after.
class ZoneTest : public ::testing::Test {
 protected:
  // Records whether TZ existed at all, so TearDown can unset it instead of leaving an empty value
  // behind.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library read TZ again; without it the old zone would stay in effect.
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_;
};

// The last field false marks a local value, and microseconds default to 0.
DateTime Local(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  return {y, mo, d, h, mi, s, us, false};
}

TEST_F(ZoneTest, FormatRFC3339UsesTheOffsetOfThatLocalTime) {
  UseZone("Asia/Shanghai");
  // Trailing zeros of the fraction are dropped: 500000 microseconds gives .5 and 120 gives .00012,
  // while zero gives no fraction at all.
  EXPECT_EQ(FormatRFC3339(Local(2026, 12, 16, 10, 14, 27, 500000)), "2026-12-16T10:14:27.5+08:00");
  EXPECT_EQ(FormatRFC3339(Local(2026, 12, 16, 10, 14, 27)), "2026-12-16T10:14:27+08:00");
  EXPECT_EQ(FormatRFC3339(Local(2026, 1, 2, 3, 4, 5, 120)), "2026-01-02T03:04:05.00012+08:00");
  // A UTC value keeps "Z" whatever the local zone.
  EXPECT_EQ(FormatRFC3339(DateTime{2026, 12, 16, 2, 14, 27, 0, true}), "2026-12-16T02:14:27Z");
  // A default DateTime is year 1, January 1, in UTC.
  EXPECT_EQ(FormatRFC3339(DateTime{}), "0001-01-01T00:00:00Z");

  UseZone("America/New_York");
  // The offset comes from the date being written, not from now: -05:00 in January and -04:00 in
  // July.
  EXPECT_EQ(FormatRFC3339(Local(2026, 1, 15, 12, 0, 0)), "2026-01-15T12:00:00-05:00");
  EXPECT_EQ(FormatRFC3339(Local(2026, 7, 15, 12, 0, 0)), "2026-07-15T12:00:00-04:00");

  UseZone("Asia/Kolkata");
  EXPECT_EQ(FormatRFC3339(Local(2026, 7, 15, 12, 0, 0)), "2026-07-15T12:00:00+05:30");

  UseZone("UTC");
  // A local time in the UTC zone is written as Z, not +00:00.
  EXPECT_EQ(FormatRFC3339(Local(2026, 7, 15, 12, 0, 0)), "2026-07-15T12:00:00Z");
}

TEST_F(ZoneTest, NowLocalAndNowUTCDifferByTheZoneOffset) {
  UseZone("Asia/Shanghai");
  DateTime local = NowLocal();
  DateTime utc = NowUTC();
  EXPECT_FALSE(local.utc);
  EXPECT_TRUE(utc.utc);
  // Reads both sets of fields as if they were UTC, so their difference is the zone offset, eight
  // hours for Shanghai.
  auto seconds = [](const DateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<long>(timegm(&tm));
  };
  long difference = seconds(local) - seconds(utc);
  // Two clock readings: the second one may fall into the next second.
  EXPECT_GE(difference, 8 * 3600 - 1);
  EXPECT_LE(difference, 8 * 3600);
  EXPECT_GE(local.microsecond, 0);
  EXPECT_LT(local.microsecond, 1000000);
}

TEST(DateTimeFormat, WritesDateAndDateTimeWithoutZone) {
  // Both formats drop the microseconds.
  DateTime t{2024, 3, 9, 7, 5, 3, 999999, false};
  EXPECT_EQ(FormatDateTime(t), "2024-03-09 07:05:03");
  EXPECT_EQ(FormatDate(t), "2024-03-09");
}

// Values at and past the fixed widths: zero-padded inside them, and written
// whole (not cut) outside them.
TEST(DateTimeFormat, PadsEveryFieldAndKeepsValuesPastTheirWidth) {
  struct Case {
    DateTime t;
    const char* dateTime;
    const char* date;
  };
  // Zero fields print as zeros, and 10000 and a month of 100 are written whole. For -1 the sign
  // takes one of the year's four places. The utc flag does not change these formats.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, false}, "0000-00-00 00:00:00", "0000-00-00"},
      {{1, 1, 1, 0, 0, 0, 0, true}, "0001-01-01 00:00:00", "0001-01-01"},
      {{9999, 12, 31, 23, 59, 59, 0, false}, "9999-12-31 23:59:59", "9999-12-31"},
      {{10000, 1, 2, 3, 4, 5, 0, false}, "10000-01-02 03:04:05", "10000-01-02"},
      {{-1, 1, 2, 3, 4, 5, 0, false}, "-001-01-02 03:04:05", "-001-01-02"},
      {{2026, 100, 2, 3, 4, 5, 0, false}, "2026-100-02 03:04:05", "2026-100-02"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.t), c.dateTime);
    EXPECT_EQ(FormatDate(c.t), c.date);
  }
  // RFC3339 pads the year to four digits as well.
  EXPECT_EQ(FormatRFC3339(DateTime{987, 6, 5, 4, 3, 2, 0, true}), "0987-06-05T04:03:02Z");
}

// A date alone means midnight, a fraction may have one to six digits, and 2024-02-29 is valid
// because 2024 is a leap year.
TEST(ParseDateTime, ReadsLocalWallClockTexts) {
  const std::pair<std::string_view, DateTime> good[] = {
      {"2024-03-09 07:05:03", Local(2024, 3, 9, 7, 5, 3)},
      {"2024-03-09", Local(2024, 3, 9, 0, 0, 0)},
      {"2024-02-29 23:59:59.5", Local(2024, 2, 29, 23, 59, 59, 500000)},
      {"1999-12-31 00:00:00.000001", Local(1999, 12, 31, 0, 0, 0, 1)},
  };
  for (const auto& [text, want] : good) {
    SCOPED_TRACE(text);
    auto got = ParseDateTime(text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, want);
  }
  // The refused texts: an unpadded month, a day missing from a non-leap year, month 13, a T
  // separator, hour 24, minute 60, a dot with no digits, seven fraction digits, an all-zero date,
  // a non-digit and a zone suffix.
  const std::string_view bad[] = {
      "",
      "2024-3-09",
      "2023-02-29",
      "2024-13-01 00:00:00",
      "2024-01-01T00:00:00",
      "2024-01-01 24:00:00",
      "2024-01-01 00:60:00",
      "2024-01-01 00:00:00.",
      "2024-01-01 00:00:00.1234567",
      "0000-00-00 00:00:00",
      "2024-01-01 00:00:0x",
      "2024-01-01 00:00:00Z",
  };
  for (auto text : bad) {
    EXPECT_FALSE(ParseDateTime(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace lorvane
