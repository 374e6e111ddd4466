/*
 * Gathers from stat and the account database what can explain a refused open. Membership is asked
 * twice, of the database and of the session, because a group granted after login is in the first
 * but not yet in the second.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "outcome/open_failure_text.hpp"
#include "system_inspection/account_names.hpp"

namespace app {

namespace {

bool contains(const std::vector<gid_t>& groups, gid_t gid) {
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The groups the group database gives this user, whatever this session has.
bool userListedIn(gid_t gid) {
  const auto me = inspection::account(::geteuid());
  return me && (me->group == gid || contains(inspection::listedGroups(*me), gid));
}

}  // namespace

AccessFacts accessFacts(const std::string& device) {
  AccessFacts facts;
  struct stat info {};
  if (device.empty() || ::stat(device.c_str(), &info) != 0) return facts;
  facts.known = true;
  // Keeps the permission bits and drops the file type: a character device's 020660 becomes 0660.
  facts.mode = info.st_mode & 07777U;
  facts.gid = info.st_gid;
  facts.group = inspection::groupName(info.st_gid).value_or("");
  facts.userInGroup = userListedIn(info.st_gid);
  facts.sessionHasGroup = contains(inspection::sessionGroups(), info.st_gid);
  return facts;
}

}  // namespace app
