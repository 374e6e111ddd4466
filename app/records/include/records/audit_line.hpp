#pragma once
// The record's line of a change (fields: docs/audit.md), made in two steps, so that what a change
// keeps from its attempt to its outcome is formatted before the rate packet and only the outcome
// is left for after the printer's answer.
//
//   PreparedLine(change, device, identity)
//       the fields that a change keeps, formatted: its id, the host, the user, its source, port,
//       device and set, its note, the table read before it and the program's version.
//   holds(change, device)
//       whether `change` on `device` still has the fields it was prepared with.
//   text(change, time)
//       the whole line, ending in "\n": the prepared fields with the time and `change`'s
//       printer's date, table after, whether it changed, result and codes.
//   auditLine(change, device, identity, time)
//       the line in one step. Texts that are not UTF-8 (a device path) get U+FFFD.

#include <chrono>
#include <optional>
#include <string>

#include "records/audit_record.hpp"

namespace app {

class PreparedLine {
 public:
  PreparedLine(const RateChange& change, const std::string& device, const Identity& identity);

  bool holds(const RateChange& change, const std::string& device) const;
  std::string text(const RateChange& change, std::chrono::system_clock::time_point time) const;

 private:
  // What the fields were made from, to tell a change that is no longer the same.
  std::string id_;
  std::string source_;
  int port_;
  RateSet set_;
  std::optional<std::string> note_;
  std::string device_;
  runtime::Value before_;

  std::string head_;        // "id" to "note", up to the printer's date
  std::string beforeText_;  // the table before, up to the table after
  std::string tail_;        // the version and the end of the line
};

std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time);

}  // namespace app
