#pragma once
// Where the audit record goes, and how a record gets there.
//
//   auditPlace(file, off, env)
//       --no-audit (off): no record. `file` (--audit FILE or the configuration's audit):
//       that file; its folder must exist. Otherwise the default, by the XDG base directory
//       rules: $XDG_STATE_HOME/taksor/audit.jsonl when XDG_STATE_HOME is an absolute path,
//       else ~/.local/state/taksor/audit.jsonl ($HOME, or the user's home in the password
//       database when HOME is unset or relative); the missing folders of the default place are
//       made with mode 0700 when the trail is made. No home at all: the trail has that
//       problem.
//   AuditTrail(place, version, deviceOf, note)
//       settles at once what does not depend on any outcome: this host and user, the local
//       time zone, the record's file opened and checked (records/record_file.hpp); problem()
//       says why the record cannot be written, when it cannot.
//   attempt(change)
//       before a rate packet: the change gets a new id and its `attempt` line (the table read
//       before it, the set, the port) is appended and synced.
//   record(change)
//       the outcome line, with the attempt's id.
//   completeUnfinished(source, port, table, printerDate)
//       after the table has been read on that port: a `found` line with the table for every
//       attempt on its device whose outcome is not known (records/audit_record.hpp).
//   Each returns nullopt when written (or the record is off), else why not ("PATH: why"). Every
//   line carries the trail's note unless the change has one.

#include <functional>
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "records/audit_line.hpp"
#include "records/audit_record.hpp"
#include "runtime/unique_fd.hpp"

namespace app {

struct AuditPlace {
  bool enabled = true;
  std::string path;  // "" with enabled: no place could be found (noPlace says why)
  bool makeFolders = false;
  std::string noPlace;
};

AuditPlace auditPlace(const std::optional<std::string>& file, bool off,
                      const EnvironmentLookup& env);

// This host's name and this process's user (the name of its real user id, or the number).
Identity identityOfThisProcess(std::string version);

class AuditTrail {
 public:
  using DeviceLookup = std::function<std::string(int)>;

  AuditTrail(AuditPlace place, std::string version, DeviceLookup deviceOf,
             std::optional<std::string> note = std::nullopt);

  bool enabled() const { return place_.enabled; }
  const AuditPlace& place() const { return place_; }
  const std::optional<std::string>& problem() const { return problem_; }

  std::optional<std::string> attempt(RateChange& change) const;
  std::optional<std::string> record(const RateChange& change) const;
  std::optional<std::string> completeUnfinished(
      const std::string& source, int port, const runtime::Value& table,
      const std::optional<std::string>& printerDate) const;

 private:
  std::optional<std::string> append(const RateChange& given) const;

  AuditPlace place_;
  DeviceLookup deviceOf_;
  std::optional<std::string> note_;
  Identity identity_;
  runtime::UniqueFd fd_;
  std::optional<std::string> problem_;
  // The last attempt's line, its fixed fields formatted before the packet, so that after the
  // answer only the outcome is formatted.
  mutable std::optional<PreparedLine> prepared_;
};

}  // namespace app
