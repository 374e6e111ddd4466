#pragma once
// Records every fsync and fdatasync of the process while a SyncRecorder lives: which file (by
// its path) and how long it was when the call made it durable. The calls still reach the C
// library.

#include <cstddef>
#include <string>
#include <vector>

namespace app::test {

struct Sync {
  std::string path;
  std::size_t size = 0;  // bytes in the file when it was synced
};

class SyncRecorder {
 public:
  SyncRecorder();
  ~SyncRecorder();
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;

  // The syncs since the start or the last take, in order.
  std::vector<Sync> take();
};

}  // namespace app::test
