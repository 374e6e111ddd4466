#include "records/audit_record.hpp"

#include <nlohmann/json.hpp>

#include "outcome/json_values.hpp"
#include "runtime/wall_time.hpp"

namespace app {

namespace {

// The library refills its table in place at the next read: keep a copy.
runtime::Value copyOf(const runtime::Value& table) {
  runtime::Value copy = runtime::Value::newArray();
  copy.mutableArray() = *table.array();
  return copy;
}

}  // namespace

RateWrite rateWrite(const printer::PrinterApi& printer, const ExchangeFacts& facts) {
  RateWrite write;
  write.outcome = classify(facts);
  write.code = shownCode(write.outcome, facts);
  write.printerError = printerErrorOf(facts);
  // Result 0 on a command not confirmed: the extended status was read, with the table in it.
  if (!facts.succeeded && facts.code == printer::kResultOk) {
    const runtime::Value table = printer.GETPROPERT(printer::property::kRates);
    if (table.isArray() && !table.array()->empty()) write.table = copyOf(table);
  }
  return write;
}

const char* writeResult(const RateWrite& write) {
  return rowOf(write.outcome).recordResult;
}

RateChange menuChange(int port, RateSet set, const RateWrite& write) {
  RateChange change;
  change.source = "menu";
  change.port = port;
  change.set = set;
  change.after = write.table;
  change.result = writeResult(write);
  change.code = write.code;
  change.printerError = write.printerError;
  return change;
}

std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time) {
  using Json = nlohmann::ordered_json;
  Json out;
  out["time"] = runtime::isoLocalTime(time);
  out["host"] = identity.host;
  out["user"] = identity.user;
  out["source"] = change.source;
  out["port"] = change.port;
  out["device"] = device.empty() ? Json() : Json(device);
  out["set"] = change.set == RateSet::kNew ? "new" : "old";
  out["before"] = rateTableJson(change.before);
  out["after"] = rateTableJson(change.after);
  out["result"] = change.result;
  out["code"] = change.code;
  out["printer_error"] = change.printerError ? numberJson(*change.printerError) : Json();
  out["version"] = identity.version;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace app
