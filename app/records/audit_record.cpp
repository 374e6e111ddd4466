/*
 * Turns the facts of one printer exchange into the outcome fields of an audit record. rateWrite
 * classifies the facts, and withOutcome lays that result over the change that was begun, using
 * changedBy and writeResult for the fields derived from the outcome.
 */
#include "records/audit_record.hpp"

namespace app {

RateWrite rateWrite(const printer::PrinterApi& printer, const ExchangeFacts& facts) {
  RateWrite write;
  write.outcome = classify(facts);
  write.code = shownCode(write.outcome, facts);
  write.printerError = printerErrorOf(facts);
  // Result 0 on a command not confirmed: the extended status was read, with the table in it.
  if (!facts.succeeded && facts.code == printer::kResultOk) {
    const runtime::Value table = printer.GETPROPERT(printer::property::kRates);
    // Anything but a filled array leaves the table NIL.
    if (table.isArray() && !table.array()->empty())
      write.table = table.arrayCopy();  // refilled at the next read
  }
  return write;
}

const char* writeResult(const RateWrite& write) {
  return rowOf(write.outcome).recordResult;
}

// Works on its own copy: id, port, set, note and `before` carry over from the attempt, while
// `after` is replaced even when the write brought no table.
RateChange withOutcome(RateChange change, const RateWrite& write) {
  change.after = write.table;
  change.changed = changedBy(write.outcome);
  change.result = writeResult(write);
  change.code = write.code;
  change.printerError = write.printerError;
  return change;
}

std::optional<bool> changedBy(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
    case Outcome::kMismatch:
      return true;
    case Outcome::kRefused:
    case Outcome::kNoOk:
    case Outcome::kPort:
    case Outcome::kNoRecord:
      return false;
    case Outcome::kStopped:
    case Outcome::kLineLost:
    case Outcome::kNoAnswer:
    case Outcome::kBadReply:
    case Outcome::kGivenUp:
    case Outcome::kNotConfirmed:
    case Outcome::kOther:
      break;
  }
  return std::nullopt;
}

}  // namespace app
