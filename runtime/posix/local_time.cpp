/*
 * Fills local time through localtime_r, turning tm_gmtoff's seconds into minutes: 3600 becomes 60.
 */
#include "local_time.hpp"

#include <time.h>

namespace runtime {

bool localCalendarTime(std::time_t when, std::tm& local, long& minutesEast) {
  if (::localtime_r(&when, &local) == nullptr) return false;
  minutesEast = local.tm_gmtoff / 60;
  return true;
}

}  // namespace runtime
