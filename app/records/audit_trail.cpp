#include "records/audit_trail.hpp"

#include <unistd.h>

#include <ctime>
#include <vector>

#include "records/record_file.hpp"
#include "system_inspection/account_names.hpp"

namespace app {

namespace {

constexpr const char* kFileUnderState = "/taksor/audit.jsonl";

}  // namespace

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
  const char* state = env("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    place.path = std::string(state) + kFileUnderState;
    return place;
  }
  const std::string folder = homeFolder(env);
  if (folder.empty()) {
    place.noPlace = "no folder for the audit record: neither XDG_STATE_HOME nor HOME is set";
    return place;
  }
  place.path = folder + "/.local/state" + kFileUnderState;
  return place;
}

Identity identityOfThisProcess(std::string version) {
  Identity identity;
  identity.version = std::move(version);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) identity.host = host;
  const auto me = inspection::account(::getuid());
  identity.user = me ? me->name : std::to_string(::getuid());
  return identity;
}

AuditTrail::AuditTrail(AuditPlace place, std::string version, DeviceLookup deviceOf,
                       std::optional<std::string> note)
    : place_(std::move(place)), deviceOf_(std::move(deviceOf)), note_(std::move(note)) {
  if (!place_.enabled) return;
  // Whatever does not depend on the outcome is settled now, not after the printer's answer.
  identity_ = identityOfThisProcess(std::move(version));
  ::tzset();
  if (place_.path.empty()) {
    problem_ = place_.noPlace;
    return;
  }
  std::string error;
  fd_ = openRecordFile(place_.path, place_.makeFolders, error);
  if (!fd_) problem_ = error;
}

std::optional<std::string> AuditTrail::append(const RateChange& given) const {
  if (!place_.enabled) return std::nullopt;
  if (problem_) return problem_;
  // Copied only to give it the trail's note: this runs between the printer's answer and the
  // screen.
  std::optional<RateChange> noted;
  if (!given.note && note_) {
    noted = given;
    noted->note = note_;
  }
  const RateChange& change = noted ? *noted : given;
  const std::string device = deviceOf_ ? deviceOf_(change.port) : std::string();
  if (!prepared_ || !prepared_->holds(change, device)) prepared_.emplace(change, device, identity_);
  const std::string line = prepared_->text(change, std::chrono::system_clock::now());
  if (auto failure = appendLine(fd_.get(), line)) return place_.path + ": " + *failure;
  return std::nullopt;
}

std::optional<std::string> AuditTrail::attempt(RateChange& change) const {
  change.id = newChangeId();
  change.result = "attempt";
  change.after = runtime::Value();
  change.code.reset();
  change.printerError.reset();
  return append(change);
}

std::optional<std::string> AuditTrail::record(const RateChange& change) const {
  return append(change);
}

std::optional<std::string> AuditTrail::completeUnfinished(
    const std::string& source, int port, const runtime::Value& table,
    const std::optional<std::string>& printerDate) const {
  if (!place_.enabled || problem_) return problem_;
  const std::string device = deviceOf_ ? deviceOf_(port) : std::string();
  for (const Attempt& attempt : unfinishedAttempts(readRecords(fd_.get()), device, port)) {
    RateChange found;
    found.id = attempt.id;
    found.source = source;
    found.port = port;
    found.set = attempt.set;
    found.printerDate = printerDate;
    found.after = table;
    found.result = "found";
    if (auto failure = append(found)) return failure;
  }
  return std::nullopt;
}

}  // namespace app
