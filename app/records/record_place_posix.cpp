// Where the audit record goes by default on a POSIX system: the XDG base directory rules.
#include "records/audit_trail.hpp"

namespace app {

namespace {

constexpr const char* kFileUnderState = "/taksor/audit.jsonl";

}  // namespace

void defaultRecordPlace(const EnvironmentLookup& env, AuditPlace& place) {
  const char* state = env("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    place.path = std::string(state) + kFileUnderState;
    return;
  }
  const std::string folder = homeFolder(env);
  if (folder.empty()) {
    place.noPlace = "no folder for the audit record: neither XDG_STATE_HOME nor HOME is set";
    return;
  }
  place.path = folder + "/.local/state" + kFileUnderState;
}

}  // namespace app
