#pragma once
// Where the audit record goes, and how a record gets there.
//
//   auditPlace(file, off, env)
//       --no-audit (off): no record. `file` (--audit FILE or the configuration's audit):
//       that file; its folder must exist. Otherwise the default, by the XDG base directory
//       rules: $XDG_STATE_HOME/taksor/audit.jsonl when XDG_STATE_HOME is an absolute path,
//       else ~/.local/state/taksor/audit.jsonl ($HOME, or the user's home in the password
//       database when HOME is unset or relative); the missing folders of the default place are
//       made with mode 0700 at the first record. No home at all: every record fails with that
//       reason.
//   appendRecord(path, line)
//       one write() of the whole line with O_APPEND (the file made with mode 0600 when
//       missing), then fsync (and of the folder, when the file was new). Lines of several
//       programs appending to one file never mix. nullopt when written, else the reason
//       ("PATH: why").
//   AuditTrail::record(change)
//       the line for `change` (now, this host and user, the device of its COM number) appended
//       at the place; nullopt when written, the reason when not. Off: nothing, nullopt.

#include <functional>
#include <optional>
#include <string>

#include "config/config_file.hpp"
#include "records/audit_record.hpp"

namespace app {

struct AuditPlace {
  bool enabled = true;
  std::string path;  // "" with enabled: no place could be found (noPlace says why)
  bool makeFolders = false;
  std::string noPlace;
};

AuditPlace auditPlace(const std::optional<std::string>& file, bool off,
                      const EnvironmentLookup& env);

std::optional<std::string> appendRecord(const std::string& path, const std::string& line,
                                        bool makeFolders = false);

// This host's name and this process's user (the name of its real user id, or the number).
Identity identityOfThisProcess(std::string version);

class AuditTrail {
 public:
  using DeviceLookup = std::function<std::string(int)>;

  AuditTrail(AuditPlace place, std::string version, DeviceLookup deviceOf)
      : place_(std::move(place)), version_(std::move(version)), deviceOf_(std::move(deviceOf)) {}

  bool enabled() const { return place_.enabled; }
  const AuditPlace& place() const { return place_; }
  std::optional<std::string> record(const RateChange& change) const;

 private:
  AuditPlace place_;
  std::string version_;
  DeviceLookup deviceOf_;
};

}  // namespace app
