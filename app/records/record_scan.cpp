/*
 * Replays the record's lines in file order and keeps a list of the changes that are still open. An
 * attempt line adds one, later lines with its id update or remove it, and the list carries over
 * from piece to piece, so a change begun in one piece can end in another. Byte offsets are counted
 * along the way, for the record's index to find the same lines again. Narrowing to one device
 * comes after the scan.
 */
#include "records/record_scan.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "outcome/exchange_outcome.hpp"
#include "printer/printer_api.hpp"
#include "records/record_time.hpp"

namespace app {

namespace {

using Json = nlohmann::json;

// A missing key and a value that is not a string both give an empty text, which the scan takes as
// absent.
std::string textOf(const Json& record, const char* key) {
  const auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<int> numberOf(const Json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int>();
}

// The record a line holds: the line, or a whole one after a torn piece; discarded when none.
Json parsed(std::string_view line, bool& whole) {
  whole = true;
  Json record = Json::parse(line, nullptr, false);
  if (record.is_object()) return record;
  whole = false;
  // The last such start is taken: in {"time":"10{"time":"11"} it is at 11. At 0 it is the line
  // that has just failed to parse. `whole` stays false even when a record is found, so the line is
  // still listed as unreadable.
  const std::size_t glued = line.rfind("{\"time\":");
  if (glued == std::string_view::npos || glued == 0) return Json(Json::value_t::discarded);
  record = Json::parse(line.substr(glued), nullptr, false);
  return record.is_object() ? record : Json(Json::value_t::discarded);
}

// The program let go while the printer may still take the change: it may yet press OK.
bool leftWhileAsking(const std::string& result, std::optional<int> code) {
  // An attempt line counts whatever its code; a failed one without a code does not.
  if (result == "attempt") return true;
  return result == "failed" && code &&
         (*code == printer::kResultLineFailure || *code == printer::kResultGivenUp ||
          *code == kCodeStopped);
}

void scanPiece(const RecordText& piece, RecordScan& scan) {
  std::string_view rest = piece.text;
  off_t at = piece.start;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const off_t lineAt = at;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The 1 is the newline: in a piece that starts at 200, a first line of 99 characters puts the
    // next at 300. Empty lines are counted too, before they are skipped.
    at += static_cast<off_t>(line.size() + 1);
    if (line.empty()) continue;
    bool whole = true;
    const Json record = parsed(line, whole);
    if (!whole) scan.unreadable.push_back(lineAt);
    if (!record.is_object()) continue;
    const std::string id = textOf(record, "id");
    if (id.empty()) continue;
    const std::string result = textOf(record, "result");
    const auto known = std::find_if(scan.open.begin(), scan.open.end(),
                                    [&id](const Attempt& attempt) { return attempt.id == id; });
    // Called only for attempt and failed lines, so the time of other lines is not looked at.
    const auto leftAt = [&]() -> std::optional<std::chrono::system_clock::time_point> {
      if (!leftWhileAsking(result, numberOf(record, "code"))) return std::nullopt;
      return recordTime(textOf(record, "time"));
    };
    if (result == "attempt") {
      // A second attempt line with the id of an open change is ignored and its offset is not kept.
      if (known != scan.open.end()) continue;
      // Only "old" selects the old set; a missing or different value counts as new.
      Attempt attempt{id,
                      textOf(record, "set") == "old" ? RateSet::kOld : RateSet::kNew,
                      leftAt(),
                      std::nullopt,
                      numberOf(record, "port"),
                      {lineAt}};
      const auto named = record.find("device");
      if (named != record.end() && named->is_string()) attempt.device = named->get<std::string>();
      scan.open.push_back(std::move(attempt));
    } else if (known == scan.open.end()) {
      continue;
    } else if (result == "failed") {
      // Set anew at each failed line, so one with a code that rules out waiting clears the time an
      // earlier line left. A seen line keeps it.
      known->leftAsking = leftAt();
      known->lines.push_back(lineAt);
    } else if (result == "seen") {
      known->lines.push_back(lineAt);
    } else {
      // Any other result ends the change, an empty one too. The lines it had gathered go with it,
      // so the index no longer holds them.
      scan.open.erase(known);
    }
  }
}

}  // namespace

RecordScan scanRecords(const std::vector<RecordText>& pieces) {
  RecordScan scan;
  for (const RecordText& piece : pieces) scanPiece(piece, scan);
  return scan;
}

std::vector<Attempt> onDevice(const RecordScan& scan, DevicesLike& device, int port) {
  std::vector<Attempt> here;
  for (const Attempt& attempt : scan.open) {
    // An attempt without a port equals no `port`, and one that names a device is never matched by
    // port alone. When `device` has a path, attempts that name no device are left out.
    const bool same = device.path().empty() ? !attempt.device && attempt.port == port
                                            : attempt.device && device.sameAs(*attempt.device);
    if (same) here.push_back(attempt);
  }
  return here;
}

RecordScan scanRecords(const RecordText& records, DevicesLike& device, int port) {
  RecordScan scan = scanRecords(std::vector<RecordText>{records});
  // Only the open changes are narrowed; `unreadable` still covers the whole text.
  scan.open = onDevice(scan, device, port);
  return scan;
}

}  // namespace app
