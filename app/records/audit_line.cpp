/*
 * Builds one JSON object from a rate change, its device and the writer's identity, and returns it
 * as one text line. The ordered type keeps the keys in the order of assignment; an empty device or
 * an unset code becomes null, so its key stays.
 */
#include "records/audit_line.hpp"

#include <nlohmann/json.hpp>

#include "output/json_values.hpp"
#include "runtime/wall_time.hpp"

namespace app {

std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time) {
  using Json = nlohmann::ordered_json;
  Json line;
  line["time"] = runtime::isoLocalTime(time);
  line["id"] = change.id;
  line["host"] = identity.host;
  line["user"] = identity.user;
  line["source"] = change.source;
  line["port"] = change.port;
  line["device"] = device.empty() ? Json() : Json(device);
  line["set"] = change.set == RateSet::kNew ? "new" : "old";
  line["note"] = optionalJson(change.note);
  line["printer_date"] = optionalJson(change.printerDate);
  line["before"] = rateTableJson(change.before);
  line["after"] = rateTableJson(change.after);
  line["changed"] = change.changed ? Json(*change.changed) : Json();
  line["result"] = change.result;
  line["code"] = change.code ? Json(*change.code) : Json();
  line["printer_error"] = change.printerError ? numberJson(*change.printerError) : Json();
  line["version"] = identity.version;
  // Indent -1 and JSON's escaping of line breaks leave the final "\n" as the only one.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace app
