#pragma once
// The `time` of a record's line read back.
//
//   recordTime(text)
//       "2026-12-20T14:03:07.123+01:00" (milliseconds and the offset as lines carry them) as a
//       point in time; nullopt for anything else.

#include <chrono>
#include <optional>
#include <string_view>

namespace app {

std::optional<std::chrono::system_clock::time_point> recordTime(std::string_view text);

}  // namespace app
