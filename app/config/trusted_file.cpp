/*
 * Decides whether a file can be believed from who owns it and who may write to it or to the
 * folders above it. trustProblem resolves links first, then chainProblem takes each folder from
 * the root down through folderProblem, and the file's own owner and mode come last. The first
 * problem found is returned as text; an empty string means none.
 */
#include "config/trusted_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system_inspection/account_names.hpp"

namespace app {

namespace {

bool usersOrRoots(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

bool sharedFolder(const struct stat& folder) {
  if ((folder.st_mode & S_ISGID) == 0) return false;
  const std::vector<gid_t> groups = inspection::sessionGroups();
  return std::find(groups.begin(), groups.end(), folder.st_gid) != groups.end();
}

std::string folderProblem(const std::string& path, const struct stat& folder) {
  // In a sticky folder only root and the owners of the entry or of the folder may rename or delete
  // an entry, so write access for others is tolerated.
  const bool sticky = (folder.st_mode & S_ISVTX) != 0;
  if (!usersOrRoots(folder.st_uid)) return path + ": the folder belongs to another user";
  if ((folder.st_mode & S_IWOTH) != 0 && !sticky) return path + ": others may write to the folder";
  if ((folder.st_mode & S_IWGRP) != 0 && !sticky && !sharedFolder(folder))
    return path + ": its group may write to the folder";
  return {};
}

// Every folder from / down to `folder` (a resolved path); "" when all pass.
std::string chainProblem(const std::string& folder) {
  std::string prefix = "/";
  for (std::size_t at = 0;;) {
    struct stat info {};
    if (::stat(prefix.c_str(), &info) != 0) return prefix + ": " + std::strerror(errno);
    if (std::string problem = folderProblem(prefix, info); !problem.empty()) return problem;
    if (at == std::string::npos || at + 1 >= folder.size()) return {};
    // For "/etc/x" the prefixes are "/", "/etc" and "/etc/x": the search finds the slash at 4,
    // then none, so substr takes the whole path and npos ends the loop.
    const std::size_t next = folder.find('/', at + 1);
    prefix = folder.substr(0, next);
    at = next;
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? buffer : std::string();
}

}  // namespace

std::string trustProblem(const std::string& path, const struct stat& file) {
  const std::string target = resolved(path);
  const std::string linkFolder = resolved(folderOf(path));
  if (target.empty() || linkFolder.empty()) return path + ": " + std::strerror(errno);
  const std::string folder = folderOf(target);
  // Where a link lies, whoever may write there may point it elsewhere.
  for (const std::string& chain : {linkFolder, folder}) {
    if (std::string problem = chainProblem(chain); !problem.empty()) return problem;
  }
  struct stat folderInfo {};
  // Group write on the file passes only when its group is also the shared folder's; a failed stat
  // leaves this false, the stricter answer.
  const bool shared = ::stat(folder.c_str(), &folderInfo) == 0 && sharedFolder(folderInfo) &&
                      file.st_gid == folderInfo.st_gid;
  if (!usersOrRoots(file.st_uid)) return target + ": the file belongs to another user";
  if ((file.st_mode & S_IWOTH) != 0) return target + ": others may write to the file";
  if ((file.st_mode & S_IWGRP) != 0 && !shared) return target + ": its group may write to the file";
  return {};
}

}  // namespace app
