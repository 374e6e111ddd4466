#pragma once
// The names in a directory, read without throwing: /proc and /sys directories can vanish or
// fail part-way (a process ends while its fd directory is read), and the caller then works
// with what was read. Dir, for the walks that read entries as they come, closes its stream.

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

namespace serial {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The entries of `dir` (no "." or ".."), sorted; what was read before an error.
std::vector<std::string> directoryNames(const std::string& dir);

}  // namespace serial
