#pragma once
// A directory read entry by entry, closed when it goes: /proc and /sys directories can vanish
// or fail part-way (a process ends while its fd directory is read), and the walk then works
// with what was read.

#include <dirent.h>

#include <memory>

namespace inspection {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

}  // namespace inspection
