/*
 * Decides whether two names mean one device, caching the verdict for each name it had to look up.
 */
#include "records/same_device.hpp"

namespace app {

// path_ is declared before what_, so it is filled when lookUp reads it.
DevicesLike::DevicesLike(std::string path) : path_(std::move(path)), what_(lookUp(path_)) {}

bool DevicesLike::sameAs(const std::string& named) {
  if (named == path_) return true;
  if (path_.empty() || named.empty()) return false;
  const auto known = known_.find(named);
  if (known != known_.end()) return known->second;
  const What other = lookUp(named);
  // Two unresolved names both have an empty path, which must not match.
  const bool same = (!other.resolved.empty() && other.resolved == what_.resolved) ||
                    (other.number && what_.number && *other.number == *what_.number);
  known_.emplace(named, same);
  return same;
}

}  // namespace app
