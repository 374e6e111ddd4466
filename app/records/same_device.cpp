#include "records/same_device.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace app {

DevicesLike::DevicesLike(std::string path) : path_(std::move(path)), what_(lookUp(path_)) {}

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

bool DevicesLike::sameAs(const std::string& named) {
  if (named == path_) return true;
  if (path_.empty() || named.empty()) return false;
  const auto known = known_.find(named);
  if (known != known_.end()) return known->second;
  const What other = lookUp(named);
  const bool same = (!other.resolved.empty() && other.resolved == what_.resolved) ||
                    (other.number && what_.number && *other.number == *what_.number);
  known_.emplace(named, same);
  return same;
}

}  // namespace app
