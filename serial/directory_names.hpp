#pragma once
// The names in a directory, read without throwing: a /sys directory can vanish or fail
// part-way, and the caller then works with what was read.

#include <string>
#include <vector>

namespace serial {

// The entries of `dir` (no "." or ".."), sorted; what was read before an error.
std::vector<std::string> directoryNames(const std::string& dir);

}  // namespace serial
