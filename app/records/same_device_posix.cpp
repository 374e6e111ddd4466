#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "records/same_device.hpp"

namespace app {

DevicesLike::What DevicesLike::lookUp(const std::string& name) {
  What what;
  if (name.empty()) return what;
  // stat and realpath look at the name and its links only: no device is opened.
  char resolved[PATH_MAX];
  if (::realpath(name.c_str(), resolved) != nullptr) what.resolved = resolved;
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)))
    what.number = info.st_rdev;
  return what;
}

}  // namespace app
