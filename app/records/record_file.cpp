#include "records/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/retry.hpp"
#include "system_inspection/account_names.hpp"

namespace app {

namespace {

std::string why(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

bool sessionHasGroup(gid_t gid) {
  const std::vector<gid_t> groups = inspection::sessionGroups();
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool mine(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

// A folder the user has chosen to share with a group: set-group-ID, its group one of ours.
bool sharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISGID) != 0 && sessionHasGroup(folder.st_gid);
}

// Why nobody but the user or root could rename or replace what is in `folder`; "" when so.
std::string folderProblem(const std::string& path, const struct stat& folder) {
  if (!S_ISDIR(folder.st_mode)) return path + ": not a folder";
  const bool sticky = (folder.st_mode & S_ISVTX) != 0;
  if (!mine(folder.st_uid)) return path + ": the folder belongs to another user";
  if ((folder.st_mode & S_IWOTH) != 0 && !sticky) return path + ": others may write to the folder";
  if ((folder.st_mode & S_IWGRP) != 0 && !sticky && !sharedFolder(folder))
    return path + ": its group may write to the folder (share it set-group-ID, see taksor(1))";
  return {};
}

// Every folder from / down to `folder` (a resolved path), checked; "" when all pass.
std::string pathProblem(const std::string& folder) {
  std::string prefix = "/";
  for (std::size_t at = 0;;) {
    struct stat info {};
    if (::stat(prefix.c_str(), &info) != 0) return why(prefix, errno);
    if (std::string problem = folderProblem(prefix, info); !problem.empty()) return problem;
    if (at == std::string::npos || at + 1 >= folder.size()) return {};
    const std::size_t next = folder.find('/', at + 1);
    prefix = folder.substr(0, next);
    at = next;
  }
}

int makeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

std::string fileProblem(const std::string& path, const struct stat& file,
                        const struct stat& folder) {
  if (!S_ISREG(file.st_mode)) return path + ": not a regular file";
  const bool shared = sharedFolder(folder) && file.st_gid == folder.st_gid;
  if (file.st_uid != ::geteuid() && !shared) return path + ": the file belongs to another user";
  if ((file.st_mode & S_IWOTH) != 0) return path + ": others may write to the file";
  if ((file.st_mode & S_IWGRP) != 0 && !shared) return path + ": its group may write to the file";
  return {};
}

}  // namespace

runtime::UniqueFd openRecordFile(const std::string& path, bool makeFolders, std::string& error) {
  if (makeFolders) {
    if (const int failure = makeParents(path); failure != 0) {
      error = why(path, failure);
      return {};
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string folderName = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    error = path + ": not a file name";
    return {};
  }
  char resolved[PATH_MAX];
  if (::realpath(folderName.c_str(), resolved) == nullptr) {
    error = why(path, errno);
    return {};
  }
  if (error = pathProblem(resolved); !error.empty()) return {};
  // The file is opened inside the folder that was checked, whatever its name points at now.
  const runtime::UniqueFd folder(::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folderInfo {};
  if (!folder || ::fstat(folder.get(), &folderInfo) != 0) {
    error = why(path, errno);
    return {};
  }
  if (error = folderProblem(resolved, folderInfo); !error.empty()) return {};
  const bool shared = sharedFolder(folderInfo);
  // O_NONBLOCK: a FIFO in its place is refused below instead of holding the program up.
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  bool created = true;
  const auto openIn = [&](int flags) {
    return runtime::retryOnEintr(
        [&] { return ::openat(folder.get(), name.c_str(), flags, shared ? 0660 : 0600); });
  };
  runtime::UniqueFd fd(openIn(kFlags | O_CREAT | O_EXCL));
  if (!fd && errno == EEXIST) {
    created = false;
    fd.reset(openIn(kFlags));
  }
  if (!fd) {
    error = errno == ELOOP ? path + ": a symbolic link, not the record itself" : why(path, errno);
    return {};
  }
  // A shared record stays writable for the group whatever this user's umask took away.
  if (created && shared) ::fchmod(fd.get(), 0660);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    error = why(path, errno);
    return {};
  }
  if (created) {
    // The new name reaches the disk with its folder, here rather than after the printer's answer.
    ::fsync(folder.get());
    if (::fstat(fd.get(), &info) != 0) {
      error = why(path, errno);
      return {};
    }
  }
  if (error = fileProblem(path, info, folderInfo); !error.empty()) return {};
  ::fcntl(fd.get(), F_SETFL, O_APPEND);  // blocking from now on: a regular file
  return fd;
}

}  // namespace app
