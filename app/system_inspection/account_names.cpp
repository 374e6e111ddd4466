/*
 * Asks the system's user and group databases about accounts, and the running process about its own
 * groups. Session groups are what the process holds now, listed groups are what the database gives
 * an account, and the two can differ until the next login. Failed lookups give nullopt or a
 * shorter or empty list.
 */
#include "system_inspection/account_names.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace inspection {

namespace {

constexpr std::size_t kLargestEntry = 1U << 20;

std::vector<char> lookupBuffer(int sizeName) {
  const long size = ::sysconf(sizeName);
  // sysconf gives -1 when it has no suggestion; the size is only a first guess in either case.
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 4096);
}

}  // namespace

std::optional<Account> account(uid_t uid) {
  std::vector<char> buffer = lookupBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit. From 4096 bytes, eight doublings reach the 1 MiB limit,
  // where one last try is made.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < kLargestEntry)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  // The entry's strings point into the local buffer, so they are copied out before it goes.
  return Account{found->pw_name, found->pw_gid, found->pw_dir != nullptr ? found->pw_dir : ""};
}

std::optional<std::string> groupName(gid_t gid) {
  std::vector<char> buffer = lookupBuffer(_SC_GETGR_R_SIZE_MAX);
  group entry{};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < kLargestEntry)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return std::nullopt;
  return std::string(found->gr_name);
}

std::vector<gid_t> sessionGroups() {
  // getgroups need not include the effective group, so it is put first and may appear twice.
  std::vector<gid_t> groups{::getegid()};
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return groups;
  std::vector<gid_t> more(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, more.data());
  if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
  return groups;
}

std::vector<gid_t> listedGroups(const Account& who) {
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // On a short buffer the call sets count to the number needed: with 40 groups, 32 slots fail and
  // the retry offers 40.
  while (::getgrouplist(who.name.c_str(), who.group, groups.data(), &count) < 0) {
    // A count no larger than what was offered means the call failed for another reason.
    if (count <= static_cast<int>(groups.size())) return {};
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

}  // namespace inspection
