#pragma once
// The system's half of the wall clock, one file per system: the local calendar time of an
// instant and its offset east of UTC, daylight saving included.

#include <ctime>

namespace runtime {

// False when the system cannot place `when` in local time.
bool localCalendarTime(std::time_t when, std::tm& local, long& minutesEast);

}  // namespace runtime
