/*
 * Looks up a user or group by number, doubling the buffer that holds the entry's strings while the
 * entry does not fit; no entry and a failed lookup both give nullopt.
 */
#include "serial/account_names.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace serial {

namespace {

// Doubling ends here: from 4096 bytes the ninth and last try has 1048576.
constexpr std::size_t kLargestEntry = 1U << 20;

std::vector<char> lookupBuffer(int sizeName) {
  const long size = ::sysconf(sizeName);
  // sysconf gives -1 when it has no figure.
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 4096);
}

}  // namespace

std::optional<Account> account(uid_t uid) {
  std::vector<char> buffer = lookupBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < kLargestEntry)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  return Account{found->pw_name, found->pw_gid};
}

std::optional<std::string> groupName(gid_t gid) {
  std::vector<char> buffer = lookupBuffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < kLargestEntry)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  // gr_name points into buffer, which ends with this call, hence the copy.
  return std::string(found->gr_name);
}

}  // namespace serial
