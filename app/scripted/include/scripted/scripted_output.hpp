#pragma once
// What a scripted action prints.
//
//   outcomeJson(request, device, outcome)
//       one line on stdout with --json: action ("read", "program"), set ("new", "old"; null
//       for --read), port, device (null when none), result, changed, the tables as arrays
//       (a number, null for a slot not in use, "exempt"): table for --read, before and after
//       (the read-back; null when not read) for --program; on failure error: kind, code,
//       printer_error (when the printer gave one), text (the reason in the menu's words);
//       audit ("written", or "failed: " and why) when a SETTAXRATE was to be recorded.
//   outcomeText(request, outcome)
//       stdout without --json: --read the table, one line a slot in the menu's wording
//       ("Stawka A:   23.0 %"); --program the result word alone.
//   outcomeErrors(outcome)
//       stderr in both modes: on failure one line, "taksor: ", what failed and why; and one
//       when the audit record could not be written.
// Every text is UTF-8. Nothing holds a control byte but the line ends: what came from outside
// (a device path, a process name) is escaped on stderr and JSON-escaped in JSON.

#include <string>

#include "scripted/scripted_action.hpp"

namespace app {

std::string outcomeJson(const ScriptedRequest& request, const std::string& device,
                        const ScriptedOutcome& outcome);
std::string outcomeText(const ScriptedRequest& request, const ScriptedOutcome& outcome);
std::string outcomeErrors(const ScriptedOutcome& outcome);

}  // namespace app
