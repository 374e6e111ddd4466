#pragma once
// What the record tells about one device's changes: those whose end is not known yet, and the
// lines that are not whole records.
//
//   scanRecords(records, device, port)
//       the attempts on `device` (the COM number `port` when the device has no path: lines
//       that name none) whose outcome is not known: no line followed with their id, or only
//       `failed` and `seen` ones. A `programmed`, `mismatch`, `refused`, `no-ok` or `found`
//       line finishes one. Each keeps the time of its last line when the program left it
//       while the printer may still have been asking for OK (no outcome line, or `failed`
//       with the line lost, the wait given up or a stop: -2, -11, -12).
//       A line that is not a record (torn by a full disk, or anything else) is passed over
//       and its offset kept; a whole record glued to the end of a torn piece is still read.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "outcome/rate_sets.hpp"
#include "records/record_lines.hpp"
#include "records/same_device.hpp"

namespace app {

struct Attempt {
  std::string id;
  RateSet set = RateSet::kNew;
  std::optional<std::chrono::system_clock::time_point> leftAsking;
};

struct RecordScan {
  std::vector<Attempt> open;
  std::vector<off_t> unreadable;  // the offsets of lines that are not records
};

RecordScan scanRecords(const RecordText& records, DevicesLike& device, int port);

}  // namespace app
