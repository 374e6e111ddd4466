/*
 * Decides where the audit record lives and appends its lines there. A change runs through
 * attempt(), which gives it an id, and then record() with that same id; completeUnfinished() later
 * closes attempts left without a known outcome, using a fresh table read. These paths meet in
 * append(), which checks the open file through stillOpen() before it writes. The trail keeps one
 * descriptor, which stillOpen() replaces when the file is no longer at its path.
 */
#include "records/audit_trail.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "records/audit_line.hpp"
#include "records/change_id.hpp"
#include "records/record_index.hpp"
#include "records/record_lines.hpp"
#include "records/record_scan.hpp"
#include "records/same_device.hpp"

#include "records/record_file.hpp"

namespace app {

namespace {}  // namespace

// `off` wins over a given file. Folders are made for the default place alone, so a mistyped path
// of the user's creates no folders.
AuditPlace auditPlace(const std::optional<std::string>& file, bool off,
                      const EnvironmentLookup& env) {
  AuditPlace place;
  if (off) {
    place.enabled = false;
    return place;
  }
  if (file) {
    place.path = *file;
    return place;
  }
  place.makeFolders = true;
  defaultRecordPlace(env, place);
  return place;
}

AuditTrail::AuditTrail(AuditPlace place, std::string version, DeviceLookup deviceOf,
                       std::optional<std::string> note, WallClock now)
    : place_(std::move(place)),
      deviceOf_(std::move(deviceOf)),
      note_(std::move(note)),
      now_(std::move(now)) {
  if (!place_.enabled) return;
  // Whatever does not depend on the outcome is settled now, not after the printer's answer.
  identity_ = identityOfThisProcess(std::move(version));
  ::tzset();
  if (place_.path.empty()) {
    problem_ = place_.noPlace;
    return;
  }
  std::string error;
  // A failure here is kept for problem() but is not final: stillOpen() tries again at the next
  // append.
  fd_ = openRecordFile(place_.path, place_.makeFolders, error);
  if (!fd_) problem_ = error;
}

std::chrono::system_clock::time_point AuditTrail::now() const {
  return now_ ? now_() : std::chrono::system_clock::now();
}

std::optional<std::string> AuditTrail::stillOpen() {
  if (place_.path.empty()) return place_.noPlace;
  if (fd_ && stillAt(fd_.get(), place_.path)) return std::nullopt;
  // Removed or replaced under a running program, or not there at start: the place again,
  // with every check of the start.
  const bool wasOpen = static_cast<bool>(fd_);
  std::string error;
  fd_ = openRecordFile(place_.path, place_.makeFolders, error);
  if (fd_) return std::nullopt;
  // A file that was never open gets the plain reason; one lost while running also gets told so.
  if (!wasOpen) return error;
  return place_.path +
         ": no longer the file that was opened, and opening it again failed: " + error;
}

std::optional<std::string> AuditTrail::append(const RateChange& given) {
  if (!place_.enabled) return std::nullopt;
  if (auto failure = stillOpen()) return failure;
  RateChange change = given;
  // The change's own note wins over the trail's.
  if (!change.note) change.note = note_;
  const std::string device = deviceOf_ ? deviceOf_(change.port) : std::string();
  const std::string line = auditLine(change, device, identity_, now());
  if (auto failure = appendLine(fd_.get(), line)) return place_.path + ": " + *failure;
  return std::nullopt;
}

std::optional<std::string> AuditTrail::attempt(RateChange& change) {
  if (!place_.enabled) return std::nullopt;
  std::string why;
  const std::optional<std::string> id = newChangeId(why);
  if (!id) return "no id for the change: " + why;
  // Set in the caller's object, so that the outcome line made from it carries the same id.
  change.id = *id;
  change.result = "attempt";
  // Clears what an earlier use of the same change may have left, since an attempt has no outcome
  // yet. `before` stays, being read ahead of the write.
  change.after = runtime::Value();
  change.changed.reset();
  change.code.reset();
  change.printerError.reset();
  return append(change);
}

std::optional<std::string> AuditTrail::record(const RateChange& change) {
  return append(change);
}

Completion AuditTrail::completeUnfinished(const std::string& source, int port,
                                          const runtime::Value& table,
                                          const std::optional<std::string>& printerDate) {
  Completion completion;
  if (!place_.enabled) return completion;
  if (auto failure = stillOpen()) {
    completion.failure = failure;
    return completion;
  }
  DevicesLike device(deviceOf_ ? deviceOf_(port) : std::string());
  // Held until the found lines are in, so that two reads do not both complete one change.
  const RecordIndex index(place_.path);
  const std::vector<RecordText> pieces = index.pieces(fd_.get());
  const RecordScan scan = scanRecords(pieces);
  index.store(fd_.get(), scan, endOf(pieces));
  std::string where;
  for (const off_t at : scan.unreadable) {
    // Told once a run: the line stays where it is.
    if (std::find(toldUnreadable_.begin(), toldUnreadable_.end(), at) != toldUnreadable_.end())
      continue;
    toldUnreadable_.push_back(at);
    where += (where.empty() ? "at byte " : ", ") + std::to_string(at);
  }
  if (!where.empty()) completion.unreadable = place_.path + ": " + where;
  // One moment for the whole loop, so that all attempts are judged alike.
  const auto readAt = now();
  for (const Attempt& attempt : onDevice(scan, device, port)) {
    RateChange found;
    found.id = attempt.id;
    found.source = source;
    found.port = port;
    found.set = attempt.set;
    found.printerDate = printerDate;
    found.after = table;
    // The limit itself is outside: with 16 s, a change let go at 12:00:00 is "seen" at 12:00:15
    // and "found" from 12:00:16 on. Without a leftAsking time it is "found" at once.
    const bool mayAsk = attempt.leftAsking && readAt < *attempt.leftAsking + kPrinterMayAsk;
    found.result = mayAsk ? "seen" : "found";
    if (auto failure = append(found)) {
      completion.failure = failure;
      // Lines already appended stay; the attempts not reached remain open for a later read.
      break;
    }
  }
  return completion;
}

}  // namespace app
