#include "scripted/scripted_action.hpp"

#include "outcome/failure_reason.hpp"

namespace app {

namespace {

constexpr std::string_view kMismatch = "Odczytane stawki roznia sie od wyslanych";

// The failure of the exchange just made, as the menu would report it after `message`.
ScriptedError exchangeError(const printer::PrinterApi& printer, bool opened, bool lost,
                            std::string_view message) {
  ScriptedError error;
  const double code = resultCode(printer);
  error.code = static_cast<int>(code);
  error.message = message;
  error.text = failureReason(printer);
  const runtime::Value number = printer.GETPROPERT(5);
  if (code == printer::kResultOk && number.isNumber()) error.printerError = number.number();
  if (!opened) {
    error.kind = "port";
  } else if (lost || code == printer::kResultLineFailure) {
    error.kind = "line-lost";
  } else if (code == printer::kResultTimeout) {
    error.kind = "no-answer";
  } else if (code == printer::kResultBadReply) {
    error.kind = "bad-reply";
  } else if (code == printer::kResultGivenUp) {
    error.kind = "given-up";
  } else if (code == printer::kResultOk && error.printerError) {
    error.kind = *error.printerError != 0 ? "refused" : "not-confirmed";
  } else {
    error.kind = "other";
  }
  return error;
}

class Job {
 public:
  Job(printer::PrinterApi& printer, const std::function<bool()>& lineLost)
      : printer_(printer), lineLost_(lineLost) {}

  bool open(int port) {
    opened_ = printer_.OPENCONNEC(port);
    return opened_;
  }

  // GETTAXRATE into `table`; false with outcome's error when it failed.
  bool read(runtime::Value& table, ScriptedOutcome& outcome, std::string_view message) {
    runtime::Value rates;
    if (!printer_.GETTAXRATE(&rates)) return fail(outcome, message);
    table = copyOf(rates);
    return true;
  }

  bool write(RateSet set, ScriptedOutcome& outcome) {
    runtime::Value rates = rateList(set);
    const bool confirmed = printer_.SETTAXRATE(rates);
    outcome.write = rateWrite(printer_, confirmed);
    if (confirmed) return true;
    return fail(outcome, setTexts(set).failed);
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

  bool fail(ScriptedOutcome& outcome, std::string_view message) {
    outcome.result = ScriptedResult::kFailed;
    outcome.error = exchangeError(printer_, opened_, lineLost_ && lineLost_(), message);
    return false;
  }

  printer::PrinterApi& printer_;
  const std::function<bool()>& lineLost_;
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
  ScriptedError error;
  error.kind = "mismatch";
  error.message = setTexts(request.set).failed;
  error.text = kMismatch;
  outcome.error = error;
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
  change.result = outcome.result == ScriptedResult::kMismatch ? "mismatch" : writeResult(write);
  change.code = write.code;
  change.printerError = write.printerError;
  return change;
}

}  // namespace

ScriptedOutcome runScriptedAction(const ScriptedRequest& request, printer::PrinterApi& printer,
                                  const std::function<bool()>& lineLost, const AuditTrail* audit) {
  Job job(printer, lineLost);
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
  const std::string kind = outcome.error ? outcome.error->kind : "other";
  if (kind == "port") return 3;
  if (kind == "no-answer" || kind == "line-lost") return 4;
  if (kind == "refused") return 5;
  if (kind == "bad-reply" || kind == "mismatch") return 6;
  return 1;
}

void markStopped(ScriptedOutcome& outcome, int signalNumber) {
  if (outcome.result != ScriptedResult::kFailed) return;
  ScriptedError error;
  error.kind = "stopped";
  error.code = outcome.error ? outcome.error->code : 0;
  error.message = outcome.error ? outcome.error->message : "";
  error.text = "przerwano sygnalem " + std::to_string(signalNumber);
  outcome.error = error;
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
