#pragma once
// Small system files (sysfs attributes, /proc entries, lock files) read in one go, without
// blocking on a file that turns out to be a device.

#include <cstddef>
#include <string>

namespace inspection {

// Up to `limit` bytes of the file at `path`; "" when it cannot be read.
std::string readSmallFile(const std::string& path, std::size_t limit = 256);

}  // namespace inspection
