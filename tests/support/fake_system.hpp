#pragma once
// A small fake of the system's device view (sys/, dev/, proc/, var/lock/, run/lock/) under a
// temporary directory, removed again when the object goes. Device nodes are plain files (or
// links to pseudo-terminals), so nothing needs privilege and no real port is near.
//
//   FakeSystem::shop()  a till PC: see the comment above it in fake_system.cpp.

#include <string>

namespace test_support {

class FakeSystem {
 public:
  FakeSystem();
  ~FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  const std::string& root() const { return root_; }
  // `relative` under the root, e.g. "dev/ttyUSB0".
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Parent directories are made as needed.
  void file(const std::string& relative, const std::string& content = "", unsigned mode = 0660);
  void link(const std::string& relative, const std::string& target);
  void dir(const std::string& relative);

  // A tty the kernel lists: sys/class/tty/NAME, its device link to sys/DEVICEDIR (when given)
  // and dev/NAME.
  void tty(const std::string& name, const std::string& deviceDir, unsigned mode = 0660);
  // A process with `command` as its name; `fd` (when >= 0) open on `target`.
  void process(int pid, const std::string& command, int fd = -1, const std::string& target = "");
  // An flock by `pid` on the file at `relative` (or at an absolute path), as /proc/locks
  // shows it.
  void flockBy(int pid, const std::string& relative);

  static void shop(FakeSystem& system);

 private:
  std::string root_;
  std::string locks_;
};

}  // namespace test_support
