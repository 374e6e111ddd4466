#pragma once
// The user and group databases, read with a buffer that grows as an entry needs (the size the
// system suggests is a hint, and a directory service can give larger entries).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace inspection {

struct Account {
  std::string name;
  gid_t group = 0;   // the primary group
  std::string home;  // the home folder as the database gives it
};

// None when the database does not know the number (or its entry is past all reason).
std::optional<Account> account(uid_t uid);
std::optional<std::string> groupName(gid_t gid);

// The groups this process has now: the effective group first, then the supplementary ones.
std::vector<gid_t> sessionGroups();
// The groups the group database gives `who` (its primary group included), whatever this
// session has; empty when the database cannot say.
std::vector<gid_t> listedGroups(const Account& who);

}  // namespace inspection
