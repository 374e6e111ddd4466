/*
 * Turns a fixed-width timestamp into a point in UTC. The layout is checked first, so the field
 * offsets stay inside the text. Each field then passes through one digit reader whose -1 marks a
 * bad field, and ranges and the calendar are checked before any arithmetic.
 */
#include "records/record_time.hpp"

#include <charconv>

namespace app {

namespace {

// The digits at `at` as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + count, value);
  // from_chars stops quietly at the first non-digit, so "2x" would read as 2; requiring the end to
  // be reached makes it -1.
  return error == std::errc() && end == first + count ? value : -1;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> recordTime(std::string_view text) {
  // 0123456789012345678901234567
  // 2026-12-20T14:03:07.123+01:00
  if (text.size() != 29 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[26] != ':' || (text[23] != '+' && text[23] != '-'))
    return std::nullopt;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  const int ms = digits(text, 20, 3);
  const int offsetHours = digits(text, 24, 2);
  const int offsetMinutes = digits(text, 27, 2);
  // Second 60 is let through for leap seconds and rolls over: 23:59:60 becomes 00:00:00 of the
  // next day.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0 ||
      offsetHours < 0 || offsetMinutes < 0 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Month 0 or 13 and 30 February pass the digit checks and are stopped here.
  if (!date.ok()) return std::nullopt;
  using std::chrono::hours;
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  // Kept unsigned, so that the sign moves hours and minutes together: "-01:30" adds 90 minutes.
  const minutes offset = hours(offsetHours) + minutes(offsetMinutes);
  const auto local = std::chrono::sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                     milliseconds(ms);
  // The offset is the local time's lead over UTC.
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      text[23] == '+' ? local - offset : local + offset);
}

}  // namespace app
