#include "directory_names.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace serial {

std::vector<std::string> directoryNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // Advanced by hand: the range-for's ++ throws when a read fails.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace serial
