#pragma once
// What the record tells about changes whose end is not known yet, and the lines that are not
// whole records.
//
//   scanRecords(pieces)
//       every change in the pieces of the record (in file order) whose outcome is not known:
//       an `attempt` that no line with its id followed, or only `failed` and `seen` ones. A
//       `programmed`, `mismatch`, `refused`, `no-ok` or `found` line finishes one. Each keeps
//       its device (the name its attempt gives, or its COM number when none), the offsets of
//       its lines, and the time of its last line when the program left it while the printer
//       may still have been asking for OK (no outcome line, or `failed` with the line lost,
//       the wait given up or a stop: -2, -11, -12).
//       A line that is not a record (torn by a full disk, or anything else) is passed over
//       and its offset kept; a whole record glued to the end of a torn piece is still read.
//   onDevice(scan, device, port)
//       the open changes on `device` (matched by what it is: records/same_device.hpp), or,
//       when the device has no path, those whose attempt names none and gives `port`.
//   scanRecords(records, device, port)
//       both at once.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "rates/rate_sets.hpp"
#include "records/record_lines.hpp"
#include "records/same_device.hpp"

namespace app {

struct Attempt {
  std::string id;
  RateSet set = RateSet::kNew;
  std::optional<std::chrono::system_clock::time_point> leftAsking;
  std::optional<std::string> device;  // none: the attempt names none
  std::optional<int> port;
  std::vector<off_t> lines;  // the offsets of the change's lines so far, in order
};

struct RecordScan {
  std::vector<Attempt> open;
  std::vector<off_t> unreadable;  // the offsets of lines that are not records
};

RecordScan scanRecords(const std::vector<RecordText>& pieces);
std::vector<Attempt> onDevice(const RecordScan& scan, DevicesLike& device, int port);
RecordScan scanRecords(const RecordText& records, DevicesLike& device, int port);

}  // namespace app
