#pragma once
// The record's line of a change (fields: docs/audit.md).
//
//   auditLine(change, device, identity, time)
//       the whole line, ending in "\n", its fields in the documented order. Texts that are not
//       UTF-8 (a device path) get U+FFFD.

#include <chrono>
#include <string>

#include "records/audit_record.hpp"

namespace app {

std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time);

}  // namespace app
