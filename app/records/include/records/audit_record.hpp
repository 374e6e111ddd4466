#pragma once
// The audit record of rate changes, written ahead: an `attempt` line before every SETTAXRATE,
// from the menu or a scripted action, its outcome line with the same id after it, and a `found`
// line for an attempt whose outcome was never known, once the table has been read again
// (fields: docs/audit.md).
//
//   rateWrite(printer, facts)
//       a SETTAXRATE as the library recorded it (`facts`, from factsOf): its outcome, the
//       code shown for it, the printer's error number when the exchange got one and, when the
//       printer answered an unconfirmed command with its extended status, the table it then
//       held (a copy of the rates property; NIL otherwise).
//   writeResult(write)
//       the record's result of the outcome: "programmed", "refused", or "failed" for anything
//       else (no answer, the line lost, an unusable reply, the wait given up, not confirmed).
//   withOutcome(change, write)
//       the outcome line of an attempt as the SETTAXRATE alone tells it (the menu's, which
//       reads no table before or after it): the table the printer's extended status carried
//       when it did not confirm, whether it executed (changedBy), the result and the codes.
//   changedBy(outcome)
//       whether a SETTAXRATE with that outcome changed the printer's table: true when it
//       executed it (done, or confirmed and read back otherwise), false when the printer is
//       known to have kept its table (refused, cancelled for want of OK, nothing sent),
//       nullopt when nobody knows (no answer, the line lost, a stop, not confirmed, ...).

#include <optional>
#include <string>

#include "outcome/exchange_outcome.hpp"
#include "printer/printer_api.hpp"
#include "rates/rate_sets.hpp"
#include "runtime/value.hpp"

namespace app {

struct RateWrite {
  Outcome outcome = Outcome::kOther;
  int code = 0;
  std::optional<double> printerError;
  runtime::Value table;
};

struct RateChange {
  std::string id;
  std::string source = "menu";  // "menu" or "script"
  int port = 1;
  RateSet set = RateSet::kNew;
  std::optional<std::string> note;
  std::optional<std::string> printerDate;  // "YYYY-MM-DD" from the printer's last reply
  runtime::Value before;                   // the tables as read; NIL when not read
  runtime::Value after;
  std::optional<bool> changed;  // changedBy; none on attempt and found lines
  std::string result;           // attempt, programmed, mismatch, refused, failed, found
  std::optional<int> code;      // none on attempt and found lines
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
RateChange withOutcome(RateChange change, const RateWrite& write);
std::optional<bool> changedBy(Outcome outcome);

}  // namespace app
