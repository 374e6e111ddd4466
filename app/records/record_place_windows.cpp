// Where the audit record goes by default on Windows: the user's local application data (it
// does not roam: a till's record stays on the till), taksor\audit.jsonl.
#include "config/windows_folders.hpp"
#include "records/audit_trail.hpp"

namespace app {

void defaultRecordPlace(const EnvironmentLookup& env, AuditPlace& place) {
  const auto folder = knownFolder(env, "LOCALAPPDATA");
  if (!folder) {
    place.noPlace = "no folder for the audit record: LOCALAPPDATA is not set";
    return;
  }
  place.path = *folder + "\\taksor\\audit.jsonl";
}

}  // namespace app
