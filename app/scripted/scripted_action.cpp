#include "scripted/scripted_action.hpp"

#include "outcome/exchange_outcome.hpp"
#include "output/json_values.hpp"

namespace app {

namespace {

// The failure of the exchange just made, as the menu would report it after `message`.
ScriptedError exchangeError(Outcome outcome, const ExchangeFacts& facts, std::string_view message) {
  ScriptedError error;
  error.outcome = outcome;
  error.code = shownCode(outcome, facts);
  error.printerError = printerErrorOf(facts);
  error.message = message;
  error.text = reasonWords(outcome, facts, Voice::kScript);
  return error;
}

// A change that is not sent because its record cannot be written first.
void refuseUnrecorded(ScriptedOutcome& outcome, RateSet set, const std::string& why) {
  outcome.result = ScriptedResult::kFailed;
  outcome.error = exchangeError(Outcome::kNoRecord, ExchangeFacts{}, setTexts(set).failed);
  outcome.audit = "failed: " + why;
}

class Job {
 public:
  Job(printer::PrinterApi& printer, const ScriptedRequest& request,
      const ScriptedSurroundings& around)
      : printer_(printer), request_(request), around_(around) {}

  bool open() {
    opened_ = printer_.OPENCONNEC(request_.port);
    return opened_;
  }

  // GETTAXRATE into `table`; false with outcome's error when it failed.
  bool read(runtime::Value& table, ScriptedOutcome& outcome, std::string_view message) {
    runtime::Value rates;
    const bool read = printer_.GETTAXRATE(&rates);
    outcome.printerDate = printerDate();
    if (!read) {
      const ExchangeFacts facts = factsNow(false);
      return fail(outcome, classify(facts), facts, message);
    }
    // The library hands out its own table, refilled in place by the next read: keep a copy.
    table = rates.arrayCopy();
    return true;
  }

  // The table read at the start tells what became of earlier changes whose end is unknown.
  void completeUnfinished(ScriptedOutcome& outcome) const {
    if (around_.audit == nullptr) return;
    const Completion completion = around_.audit->completeUnfinished(
        "script", request_.port, outcome.before, outcome.printerDate);
    outcome.auditUnreadable = completion.unreadable;
    outcome.foundUnrecorded = completion.failure;
  }

  // The attempt's line, synced, before the rate packet; false (nothing sent) when it cannot be
  // written.
  bool announce(ScriptedOutcome& outcome) {
    change_.source = "script";
    change_.port = request_.port;
    change_.set = request_.set;
    change_.note = request_.note;
    change_.printerDate = outcome.printerDate;
    change_.before = outcome.before;
    if (around_.audit == nullptr) return true;
    if (const auto failure = around_.audit->attempt(change_)) {
      refuseUnrecorded(outcome, request_.set, *failure);
      return false;
    }
    return true;
  }

  bool write(ScriptedOutcome& outcome) {
    runtime::Value rates = rateList(request_.set);
    const ExchangeFacts facts = factsNow(printer_.SETTAXRATE(rates));
    outcome.write = rateWrite(printer_, facts);
    outcome.printerDate = printerDate();
    outcome.changed = changedBy(outcome.write->outcome);
    if (facts.succeeded) return true;
    // The printer's extended status, read when it did not confirm, holds the table it kept.
    outcome.after = outcome.write->table;
    return fail(outcome, outcome.write->outcome, facts, setTexts(request_.set).failed);
  }

  // The outcome line, with the attempt's id: the same story as the JSON result.
  void recordOutcome(ScriptedOutcome& outcome) {
    if (around_.audit == nullptr || !outcome.write) return;
    change_.printerDate = outcome.printerDate;
    change_.after = outcome.after;
    change_.changed = outcome.changed;
    if (outcome.error) {
      change_.result = rowOf(outcome.error->outcome).recordResult;
      change_.code = outcome.error->code;
      change_.printerError = outcome.error->printerError;
    } else {
      change_.result = resultWord(outcome.result);
      change_.code = outcome.write->code;
      change_.printerError = outcome.write->printerError;
    }
    const auto failure = around_.audit->record(change_);
    outcome.audit = failure ? "failed: " + *failure : "written";
  }

  void close() { printer_.CLOSECONNE(); }

 private:
  // The printer's date from its last extended-status reply of this run.
  std::optional<std::string> printerDate() const {
    return isoDate(printer_.GETPROPERT(printer::property::kDate));
  }

  ExchangeFacts factsNow(bool succeeded) const {
    ExchangeFacts facts = factsOf(printer_, succeeded);
    facts.opened = opened_;
    facts.stopSignal = around_.stopSignal ? around_.stopSignal() : 0;
    facts.stopped = facts.stopSignal != 0;
    return facts;
  }

  static bool fail(ScriptedOutcome& outcome, Outcome why, const ExchangeFacts& facts,
                   std::string_view message) {
    outcome.result = ScriptedResult::kFailed;
    outcome.error = exchangeError(why, facts, message);
    return false;
  }

  printer::PrinterApi& printer_;
  const ScriptedRequest& request_;
  const ScriptedSurroundings& around_;
  bool opened_ = false;
  RateChange change_;
};

ScriptedOutcome program(const ScriptedRequest& request, Job& job) {
  ScriptedOutcome outcome;
  if (!job.read(outcome.before, outcome, kReadFailed)) return outcome;
  job.completeUnfinished(outcome);
  if (holdsSet(outcome.before, request.set) && !request.force) {
    outcome.result = ScriptedResult::kUnchanged;
    return outcome;
  }
  if (request.check) {
    outcome.result = ScriptedResult::kWouldProgram;
    return outcome;
  }
  if (!job.announce(outcome)) return outcome;
  if (job.write(outcome)) {
    if (job.read(outcome.after, outcome, kReadFailed)) {
      if (holdsSet(outcome.after, request.set)) {
        outcome.result = ScriptedResult::kProgrammed;
      } else {
        outcome.result = ScriptedResult::kMismatch;
        ExchangeFacts confirmed;
        confirmed.succeeded = true;
        outcome.error = exchangeError(Outcome::kMismatch, confirmed, setTexts(request.set).failed);
      }
    }
  }
  job.recordOutcome(outcome);
  return outcome;
}

}  // namespace

ScriptedOutcome runScriptedAction(const ScriptedRequest& request, printer::PrinterApi& printer,
                                  const ScriptedSurroundings& around) {
  ScriptedSurroundings used = around;
  if (used.audit != nullptr && !used.audit->enabled()) used.audit = nullptr;
  ScriptedOutcome outcome;
  // A change whose record cannot be written is not begun: nothing reaches the port.
  if (request.program && !request.check && used.audit != nullptr && used.audit->problem()) {
    refuseUnrecorded(outcome, request.set, *used.audit->problem());
    return outcome;
  }
  Job job(printer, request, used);
  // A port that did not open leaves the exchange to fail at once, sending nothing, so that
  // the reason is the one the menu gives.
  job.open();
  if (request.program) {
    outcome = program(request, job);
  } else if (job.read(outcome.before, outcome, kReadFailed)) {
    outcome.result = ScriptedResult::kRead;
    job.completeUnfinished(outcome);
  }
  job.close();
  return outcome;
}

int exitStatus(const ScriptedOutcome& outcome) {
  if (outcome.result != ScriptedResult::kFailed && outcome.result != ScriptedResult::kMismatch)
    return 0;
  return rowOf(outcome.error ? outcome.error->outcome : Outcome::kOther).exitStatus;
}

const char* resultWord(ScriptedResult result) {
  switch (result) {
    case ScriptedResult::kRead:
      return "read";
    case ScriptedResult::kUnchanged:
      return "unchanged";
    case ScriptedResult::kWouldProgram:
      return "would-program";
    case ScriptedResult::kProgrammed:
      return "programmed";
    case ScriptedResult::kMismatch:
      return "mismatch";
    case ScriptedResult::kFailed:
      break;
  }
  return "failed";
}

}  // namespace app
