#include "runtime/wall_time.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "local_time.hpp"

namespace runtime {

std::string isoLocalTime(std::chrono::system_clock::time_point t) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // Floor division, so that a time before 1970 still gets its own second and milliseconds.
  long long seconds = sinceEpoch / 1000;
  long long millis = sinceEpoch % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const auto when = static_cast<std::time_t>(seconds);
  std::tm local{};
  long offset = 0;  // minutes east of UTC
  if (!localCalendarTime(when, local, offset)) return {};
  char date[32];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
  const long magnitude = std::labs(offset);
  char text[64];
  std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", date, millis, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return text;
}

}  // namespace runtime
