#pragma once
// The last part of a path: "ttyUSB0" of "/dev/ttyUSB0", the whole of a path without a slash.

#include <string>

namespace inspection {

inline std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace inspection
