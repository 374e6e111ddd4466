#include "records/audit_line.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "output/json_values.hpp"
#include "runtime/wall_time.hpp"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string field(const char* name, const Json& value) {
  return std::string("\"") + name + "\":" + jsonText(value);
}

// The outcome's fields are formatted after the printer's answer: plain text is written as it
// is, anything else through the JSON library.
void appendText(std::string& line, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (!plain) {
    line += jsonText(text);
    return;
  }
  line += '"';
  line += text;
  line += '"';
}

// Two tables hold the same slots (the library's arrays compare by identity only).
bool sameTable(const runtime::Value& a, const runtime::Value& b) {
  if (a.isArray() != b.isArray()) return false;
  if (!a.isArray()) return a == b;
  const runtime::Array& left = *a.array();
  const runtime::Array& right = *b.array();
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!sameTable(left[i], right[i])) return false;
  }
  return true;
}

}  // namespace

PreparedLine::PreparedLine(const RateChange& change, const std::string& device,
                           const Identity& identity)
    : id_(change.id),
      source_(change.source),
      port_(change.port),
      set_(change.set),
      note_(change.note),
      device_(device),
      before_(change.before.isArray() ? change.before.arrayCopy() : change.before) {
  head_ = field("id", change.id) + "," + field("host", identity.host) + "," +
          field("user", identity.user) + "," + field("source", change.source) + "," +
          field("port", change.port) + "," +
          field("device", device.empty() ? Json() : Json(device)) + "," +
          field("set", change.set == RateSet::kNew ? "new" : "old") + "," +
          field("note", optionalJson(change.note)) + ",\"printer_date\":";
  beforeText_ = "," + field("before", rateTableJson(change.before)) + ",\"after\":";
  tail_ = "," + field("version", identity.version) + "}\n";
}

bool PreparedLine::holds(const RateChange& change, const std::string& device) const {
  return change.id == id_ && change.source == source_ && change.port == port_ &&
         change.set == set_ && change.note == note_ && device == device_ &&
         sameTable(change.before, before_);
}

std::string PreparedLine::text(const RateChange& change,
                               std::chrono::system_clock::time_point time) const {
  std::string line;
  line.reserve(head_.size() + beforeText_.size() + tail_.size() + 200);
  line += "{\"time\":";
  appendText(line, runtime::isoLocalTime(time));
  line += ',';
  line += head_;
  if (change.printerDate) {
    appendText(line, *change.printerDate);
  } else {
    line += "null";
  }
  line += beforeText_;
  line += jsonText(rateTableJson(change.after));
  line += ",\"changed\":";
  line += !change.changed ? "null" : *change.changed ? "true" : "false";
  line += ",\"result\":";
  appendText(line, change.result);
  line += ",\"code\":";
  if (change.code) {
    line += std::to_string(*change.code);
  } else {
    line += "null";
  }
  line += ",\"printer_error\":";
  if (change.printerError) {
    line += jsonText(numberJson(*change.printerError));
  } else {
    line += "null";
  }
  line += tail_;
  return line;
}

std::string auditLine(const RateChange& change, const std::string& device, const Identity& identity,
                      std::chrono::system_clock::time_point time) {
  return PreparedLine(change, device, identity).text(change, time);
}

}  // namespace app
