#pragma once
// Wall-clock time as records show it.
//
//   isoLocalTime(t)  t in the local time zone, ISO 8601 with milliseconds and the zone's offset:
//                    "2026-12-20T14:03:07.123+01:00" ("Z" is never used, so the offset always
//                    says which zone the till was in).

#include <chrono>
#include <string>

namespace runtime {

std::string isoLocalTime(std::chrono::system_clock::time_point t);

}  // namespace runtime
