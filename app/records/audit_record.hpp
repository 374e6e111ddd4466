#pragma once
// The audit record of rate changes: one JSON line for every SETTAXRATE, from the menu or from a
// scripted action (fields: docs/audit.md).
//
//   rateWrite(printer, facts)
//       a SETTAXRATE as the library recorded it (`facts`, from factsOf): its outcome, the
//       code shown for it, the printer's error number when the exchange got one and, when the
//       printer answered an unconfirmed command with its extended status, the table it then
//       held (a copy of the rates property; NIL otherwise).
//   writeResult(write)
//       the record's result of the outcome: "programmed", "refused", or "failed" for anything
//       else (no answer, the line lost, an unusable reply, the wait given up, not confirmed).
//   menuChange(port, set, write)
//       the menu's record: the menu reads no table before it writes, so `before` is NIL.
//   auditLine(change, device, identity, time)
//       the record's line, ending in "\n". Texts that are not UTF-8 (a device path) get U+FFFD.

#include <chrono>
#include <optional>
#include <string>

#include "outcome/exchange_outcome.hpp"
#include "outcome/rate_sets.hpp"
#include "printer/printer_api.hpp"
#include "runtime/value.hpp"

namespace app {

struct RateWrite {
  Outcome outcome = Outcome::kOther;
  int code = 0;
  std::optional<double> printerError;
  runtime::Value table;
};

struct RateChange {
  std::string source = "menu";  // "menu" or "script"
  int port = 1;
  RateSet set = RateSet::kNew;
  runtime::Value before;  // the tables as read; NIL when not read
  runtime::Value after;
  std::string result;  // programmed, mismatch, refused, failed
  int code = 0;
  std::optional<double> printerError;
};

// Who wrote a record, and where.
struct Identity {
  std::string host;
  std::string user;
  std::string version;  // the program's
};

RateWrite rateWrite(const printer::PrinterApi& printer, const ExchangeFacts& facts);
const char* writeResult(const RateWrite& write);
RateChange menuChange(int port, RateSet set, const RateWrite& write);
std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time);

}  // namespace app
