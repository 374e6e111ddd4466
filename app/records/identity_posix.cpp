/*
 * Finds the host and user names that go into audit lines.
 */
#include <unistd.h>

#include "records/audit_trail.hpp"
#include "system_inspection/account_names.hpp"

namespace app {

Identity identityOfThisProcess(std::string version) {
  Identity identity;
  identity.version = std::move(version);
  char host[256] = {};
  // The byte held back stays zero, so a cut-off name still ends.
  if (::gethostname(host, sizeof host - 1) == 0) identity.host = host;
  const auto me = inspection::account(::getuid());
  identity.user = me ? me->name : std::to_string(::getuid());
  return identity;
}

}  // namespace app
