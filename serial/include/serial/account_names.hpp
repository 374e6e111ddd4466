#pragma once
// The user and group databases, read with a buffer that grows as an entry needs (the size the
// system suggests is a hint, and a directory service can give larger entries).

#include <sys/types.h>

#include <optional>
#include <string>

namespace serial {

struct Account {
  std::string name;
  gid_t group = 0;  // the primary group
};

// None when the database does not know the number (or its entry is past all reason).
std::optional<Account> account(uid_t uid);
std::optional<std::string> groupName(gid_t gid);

}  // namespace serial
