#include "scripted/scripted_output.hpp"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "command_line.hpp"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A whole number is written as one (23, not 23.0): what a reader of the JSON compares with.
Json numberJson(double number) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below it is exact
  if (number == std::trunc(number) && std::fabs(number) < kLimit) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

Json tableJson(const runtime::Value& table) {
  if (!table.isArray()) return nullptr;
  Json slots = Json::array();
  for (const runtime::Value& rate : *table.array()) {
    if (rate.isNumber()) {
      slots.push_back(numberJson(rate.number()));
    } else if (rate.isText()) {
      slots.push_back("exempt");
    } else {
      slots.push_back(nullptr);
    }
  }
  return slots;
}

}  // namespace

std::string outcomeJson(const ScriptedRequest& request, const std::string& device,
                        const ScriptedOutcome& outcome) {
  Json out;
  out["action"] = request.program ? "program" : "read";
  out["set"] = request.program ? Json(request.set == RateSet::kNew ? "new" : "old") : Json();
  out["port"] = request.port;
  out["device"] = device.empty() ? Json() : Json(device);
  out["result"] = resultWord(outcome.result);
  out["changed"] = outcome.changed;
  if (request.program) {
    out["before"] = tableJson(outcome.before);
    out["after"] = tableJson(outcome.after);
  } else {
    out["table"] = tableJson(outcome.before);
  }
  if (outcome.error) {
    Json error;
    error["kind"] = outcome.error->kind;
    error["code"] = outcome.error->code;
    if (outcome.error->printerError)
      error["printer_error"] = numberJson(*outcome.error->printerError);
    error["text"] = outcome.error->text;
    out["error"] = error;
  }
  // A path that is not UTF-8 gets U+FFFD rather than an exception.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string outcomeText(const ScriptedRequest& request, const ScriptedOutcome& outcome) {
  if (request.program) return std::string(resultWord(outcome.result)) + "\n";
  std::string text;
  if (outcome.result == ScriptedResult::kRead && outcome.before.isArray()) {
    const auto& slots = *outcome.before.array();
    for (std::size_t i = 0; i < slots.size(); ++i) text += rateLine(i, slots[i]) + "\n";
  }
  return text;
}

std::string outcomeErrors(const ScriptedOutcome& outcome) {
  if (!outcome.error) return {};
  std::string line = "taksor: ";
  if (!outcome.error->message.empty()) line += outcome.error->message + ": ";
  return escapeControls(line + outcome.error->text) + "\n";
}

}  // namespace app
