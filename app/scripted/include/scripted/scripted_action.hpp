#pragma once
// --read and --program: one job on the printer through the same library calls and the same
// reason texts as the menu, and what came of it. Nothing here knows a terminal.
//
//   runScriptedAction(request, printer, around)
//       opens COM request.port, then
//       --read:     GETTAXRATE: read, or failed;
//       --program:  GETTAXRATE first; when the table holds the set on every slot the printer
//                   has and there is no --force: unchanged; with --check: would-program
//                   (nothing is written); else SETTAXRATE, then GETTAXRATE again: programmed
//                   when the read-back holds the set, mismatch when it does not.
//       Any failure ends the job where it happened: failed, with its error. The port is
//       closed at the end. A stop (around.stopSignal) during an exchange makes its failure
//       kind "stopped". A printer that did not confirm the change gives `after` the table of
//       its extended-status reply. With `audit` (written ahead): a change that would be sent
//       while the record cannot be written is refused before the port is opened (kind
//       "audit", exit status 2), as is one whose attempt line cannot be written (nothing more
//       is sent); the first read completes earlier unfinished attempts on the device; the
//       attempt line goes before the rate packet, the outcome line, with the JSON's result,
//       codes and tables, before the port is closed. `audit` in the outcome says how the
//       change's lines went.
//   exitStatus(outcome)
//       0 read, unchanged, would-program, programmed; else the exit status of the error's
//       outcome (outcome/exchange_outcome.hpp).

#include <functional>
#include <optional>
#include <string>

#include "outcome/exchange_outcome.hpp"
#include "printer/printer_api.hpp"
#include "rates/rate_sets.hpp"
#include "records/audit_trail.hpp"
#include "runtime/value.hpp"
#include "scripted/scripted_request.hpp"

namespace app {

enum class ScriptedResult { kRead, kUnchanged, kWouldProgram, kProgrammed, kMismatch, kFailed };

struct ScriptedError {
  Outcome outcome = Outcome::kOther;   // its kind and exit status: rowOf(outcome)
  int code = 0;                        // the code shown for it
  std::optional<double> printerError;  // the printer's error number, when it gave one
  std::string message;                 // the menu's first alert: what failed
  std::string text;                    // the menu's second alert: why
};

struct ScriptedOutcome {
  ScriptedResult result = ScriptedResult::kFailed;
  // What a SETTAXRATE did to the table (changedBy): false when none was sent, nullopt when
  // nobody knows.
  std::optional<bool> changed = false;
  // The tables as read (NIL when not read): `before` is the first read (--read: the table),
  // `after` the read-back.
  runtime::Value before;
  runtime::Value after;
  std::optional<ScriptedError> error;
  std::optional<RateWrite> write;          // the SETTAXRATE, when one was sent
  std::optional<std::string> printerDate;  // from the printer's last extended-status reply
  std::string audit;  // its record: "" none (no SETTAXRATE, or no audit), "written", "failed: why"
  // The record's lines that are not records, passed over ("PATH: at byte N"); found lines that
  // could not be written ("PATH: why").
  std::optional<std::string> auditUnreadable;
  std::optional<std::string> foundUnrecorded;
};

// What the job may ask of what is around the printer.
struct ScriptedSurroundings {
  std::function<int()> stopSignal;  // the signal that asked the program to end; 0 while none
  AuditTrail* audit = nullptr;
};

ScriptedOutcome runScriptedAction(const ScriptedRequest& request, printer::PrinterApi& printer,
                                  const ScriptedSurroundings& around = {});
int exitStatus(const ScriptedOutcome& outcome);

// "read", "unchanged", "would-program", "programmed", "mismatch", "failed".
const char* resultWord(ScriptedResult result);

}  // namespace app
