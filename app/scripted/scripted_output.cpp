/*
 * Renders a finished outcome as text for stdout and stderr. The three functions only build strings
 * from the request and the outcome, so the caller decides which to print and where. The JSON form
 * carries the failure inside the result, while the plain form leaves it to the stderr lines.
 */
#include "scripted/scripted_output.hpp"

#include <nlohmann/json.hpp>

#include "output/escape_controls.hpp"
#include "output/json_values.hpp"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::string outcomeJson(const ScriptedRequest& request, const std::string& device,
                        const ScriptedOutcome& outcome) {
  // Keys come out in the order they are assigned here, because the type is ordered_json.
  Json out;
  out["action"] = request.program ? "program" : "read";
  out["set"] = request.program ? Json(request.set == RateSet::kNew ? "new" : "old") : Json();
  out["port"] = request.port;
  out["device"] = device.empty() ? Json() : Json(device);
  out["result"] = resultWord(outcome.result);
  // Three states: true, false, or null when it is unknown whether the table changed.
  out["changed"] = outcome.changed ? Json(*outcome.changed) : Json();
  out["note"] = optionalJson(request.note);
  out["printer_date"] = optionalJson(outcome.printerDate);
  if (request.program) {
    out["before"] = rateTableJson(outcome.before);
    out["after"] = rateTableJson(outcome.after);
  } else {
    // A plain read keeps its only table in `before`.
    out["table"] = rateTableJson(outcome.before);
  }
  if (outcome.error) {
    Json error;
    error["kind"] = rowOf(outcome.error->outcome).kind;
    error["code"] = outcome.error->code;
    // The key is left out, not set to null, when the printer gave no number.
    if (outcome.error->printerError)
      error["printer_error"] = numberJson(*outcome.error->printerError);
    error["text"] = outcome.error->text;
    out["error"] = error;
  }
  if (!outcome.audit.empty()) out["audit"] = outcome.audit;
  // A path that is not UTF-8 gets U+FFFD rather than an exception.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string outcomeText(const ScriptedRequest& request, const ScriptedOutcome& outcome) {
  if (request.program) return std::string(resultWord(outcome.result)) + "\n";
  std::string text;
  // A failed read prints nothing on stdout; its reason goes to stderr.
  if (outcome.result == ScriptedResult::kRead && outcome.before.isArray()) {
    const auto& slots = *outcome.before.array();
    for (std::size_t i = 0; i < slots.size(); ++i) text += rateLine(i, slots[i]) + "\n";
  }
  return text;
}

std::string outcomeErrors(const ScriptedOutcome& outcome) {
  std::string lines;
  if (outcome.error) {
    std::string line = "taksor: ";
    if (!outcome.error->message.empty()) line += outcome.error->message + ": ";
    lines = escapeControls(line + outcome.error->text) + "\n";
  }
  // The prefix is 8 characters long, so "failed: disk full" is reported as "disk full".
  if (outcome.audit.starts_with("failed: "))
    lines +=
        "taksor: the audit record was not written: " + escapeControls(outcome.audit.substr(8)) +
        "\n";
  // This and the next notice do not depend on `error`, so they can appear after a job that
  // succeeded.
  if (outcome.auditUnreadable)
    lines += "taksor: lines of the audit record that are not records were passed over: " +
             escapeControls(*outcome.auditUnreadable) + "\n";
  if (outcome.foundUnrecorded)
    lines += "taksor: what became of an earlier change was not recorded: " +
             escapeControls(*outcome.foundUnrecorded) + "\n";
  return lines;
}

}  // namespace app
