// A record's time says the local date and clock and the zone's offset, and the two together
// are the instant itself, in winter and summer time and before 1970.
#include "runtime/wall_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace runtime {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TEST(IsoLocalTime, TheLocalTimeLessItsOffsetIsTheInstant) {
  using std::chrono::milliseconds;
  const long long cases[] = {
      1'797'775'387'123,  // 2026-12-20 in the afternoon, winter
      1'782'000'000'999,  // June 2026, summer
      0,                  // the epoch itself
      -1,                 // a millisecond before it
      -86'400'001,        // two days before it, a millisecond short
  };
  for (const long long ms : cases) {
    SCOPED_TRACE(ms);
    const std::string text = isoLocalTime(std::chrono::system_clock::time_point(milliseconds(ms)));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    int offsetHours = 0, offsetMinutes = 0;
    char sign = 0;
    int used = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d%n", &year, &month, &day,
                    &hour, &minute, &second, &millis, &sign, &offsetHours, &offsetMinutes, &used),
        10)
        << text;
    EXPECT_EQ(static_cast<std::size_t>(used), text.size()) << text;
    EXPECT_EQ(text.size(), std::string("2026-12-20T14:03:07.123+01:00").size()) << text;
    ASSERT_TRUE(sign == '+' || sign == '-') << text;
    const long long east = (sign == '-' ? -1 : 1) * (offsetHours * 60LL + offsetMinutes);
    const long long localSeconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second;
    EXPECT_EQ((localSeconds - east * 60) * 1000 + millis, ms) << text;
  }
}

}  // namespace
}  // namespace runtime
