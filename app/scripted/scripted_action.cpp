#include "scripted/scripted_action.hpp"

#include "outcome/exchange_outcome.hpp"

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

class Job {
 public:
  Job(printer::PrinterApi& printer, const std::function<int()>& stopSignal)
      : printer_(printer), stopSignal_(stopSignal) {}

  bool open(int port) {
    opened_ = printer_.OPENCONNEC(port);
    return opened_;
  }

  // GETTAXRATE into `table`; false with outcome's error when it failed.
  bool read(runtime::Value& table, ScriptedOutcome& outcome, std::string_view message) {
    runtime::Value rates;
    if (!printer_.GETTAXRATE(&rates)) {
      const ExchangeFacts facts = factsNow(false);
      return fail(outcome, classify(facts), facts, message);
    }
    table = copyOf(rates);
    return true;
  }

  bool write(RateSet set, ScriptedOutcome& outcome) {
    runtime::Value rates = rateList(set);
    const ExchangeFacts facts = factsNow(printer_.SETTAXRATE(rates));
    outcome.write = rateWrite(printer_, facts);
    if (facts.succeeded) return true;
    return fail(outcome, outcome.write->outcome, facts, setTexts(set).failed);
  }

  void close() { printer_.CLOSECONNE(); }

 private:
  // The library hands out its own table, refilled in place by the next read: keep a copy.
  static runtime::Value copyOf(const runtime::Value& rates) {
    if (!rates.isArray()) return runtime::Value::newArray();
    runtime::Value copy = runtime::Value::newArray();
    copy.mutableArray() = *rates.array();
    return copy;
  }

  ExchangeFacts factsNow(bool succeeded) const {
    ExchangeFacts facts = factsOf(printer_, succeeded);
    facts.opened = opened_;
    facts.stopSignal = stopSignal_ ? stopSignal_() : 0;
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
  const std::function<int()>& stopSignal_;
  bool opened_ = false;
};

ScriptedOutcome program(const ScriptedRequest& request, Job& job) {
  ScriptedOutcome outcome;
  if (!job.read(outcome.before, outcome, kReadFailed)) return outcome;
  if (holdsSet(outcome.before, request.set) && !request.force) {
    outcome.result = ScriptedResult::kUnchanged;
    return outcome;
  }
  if (request.check) {
    outcome.result = ScriptedResult::kWouldProgram;
    return outcome;
  }
  if (!job.write(request.set, outcome)) return outcome;
  outcome.changed = true;
  if (!job.read(outcome.after, outcome, kReadFailed)) return outcome;
  if (holdsSet(outcome.after, request.set)) {
    outcome.result = ScriptedResult::kProgrammed;
    return outcome;
  }
  outcome.result = ScriptedResult::kMismatch;
  ExchangeFacts confirmed;
  confirmed.succeeded = true;
  outcome.error = exchangeError(Outcome::kMismatch, confirmed, setTexts(request.set).failed);
  return outcome;
}

// The record of the job's SETTAXRATE: its own result, but a read-back that differs is told.
RateChange scriptChange(const ScriptedRequest& request, const ScriptedOutcome& outcome) {
  const RateWrite& write = *outcome.write;
  RateChange change;
  change.source = "script";
  change.port = request.port;
  change.set = request.set;
  change.before = outcome.before;
  change.after = outcome.after.isArray() ? outcome.after : write.table;
  change.result = outcome.result == ScriptedResult::kMismatch
                      ? rowOf(Outcome::kMismatch).recordResult
                      : writeResult(write);
  change.code = write.code;
  change.printerError = write.printerError;
  return change;
}

}  // namespace

ScriptedOutcome runScriptedAction(const ScriptedRequest& request, printer::PrinterApi& printer,
                                  const ScriptedSurroundings& around) {
  const AuditTrail* audit = around.audit;
  Job job(printer, around.stopSignal);
  // A port that did not open leaves the exchange to fail at once, sending nothing, so that
  // the reason is the one the menu gives.
  job.open(request.port);
  ScriptedOutcome outcome;
  if (request.program) {
    outcome = program(request, job);
  } else if (job.read(outcome.before, outcome, kReadFailed)) {
    outcome.result = ScriptedResult::kRead;
  }
  job.close();
  if (outcome.write && audit != nullptr && audit->enabled()) {
    const auto failure = audit->record(scriptChange(request, outcome));
    outcome.audit = failure ? "failed: " + *failure : "written";
  }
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
