#include "local_time.hpp"

#include <windows.h>

namespace runtime {

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr long long kEpochIn1601 = 116'444'736'000'000'000;
constexpr long long kPerSecond = 10'000'000;

long long fileTimeValue(const FILETIME& t) {
  return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                t.dwLowDateTime);
}

}  // namespace

// Through the system's own calendar rather than the C runtime's localtime_s, which refuses
// every instant before 1970; the offset is the local time less the instant.
bool localCalendarTime(std::time_t when, std::tm& local, long& minutesEast) {
  const long long utcValue = static_cast<long long>(when) * kPerSecond + kEpochIn1601;
  if (utcValue < 0) return false;
  FILETIME utcFile{};
  utcFile.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(utcValue));
  utcFile.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(utcValue) >> 32);
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  FILETIME hereFile{};
  if (!FileTimeToSystemTime(&utcFile, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here) ||
      !SystemTimeToFileTime(&here, &hereFile)) {
    return false;
  }
  minutesEast = static_cast<long>((fileTimeValue(hereFile) - utcValue) / (60 * kPerSecond));
  local = std::tm{};
  local.tm_year = here.wYear - 1900;
  local.tm_mon = here.wMonth - 1;
  local.tm_mday = here.wDay;
  local.tm_hour = here.wHour;
  local.tm_min = here.wMinute;
  local.tm_sec = here.wSecond;
  local.tm_wday = here.wDayOfWeek;
  local.tm_isdst = -1;
  return true;
}

}  // namespace runtime
