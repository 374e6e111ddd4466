#pragma once
// A /proc and two lock directories of the test's own, for the holder look-ups: processes with
// their command names and open files (symlinks, as /proc shows them), the tty driver list,
// the flock list and UUCP lock files.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "serial/port_holder.hpp"

namespace serial::test {

class FakeSystem {
 public:
  FakeSystem() {
    static int count = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("serial-fake-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(root_ / "proc" / "tty");
    std::filesystem::create_directories(root_ / "lock");
    std::filesystem::create_directories(root_ / "run-lock");
  }
  ~FakeSystem() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  HolderRoots roots() const {
    return {(root_ / "proc").string(), {(root_ / "lock").string(), (root_ / "run-lock").string()}};
  }
  const std::filesystem::path& root() const { return root_; }

  // A live process (without a command name when `comm` is empty); each of `files` becomes
  // an entry of its fd directory.
  void process(int pid, const std::string& comm, const std::vector<std::string>& files = {}) {
    const auto dir = root_ / "proc" / std::to_string(pid);
    std::filesystem::create_directories(dir / "fd");
    if (!comm.empty()) std::ofstream(dir / "comm") << comm << "\n";
    int fd = 3;
    for (const auto& file : files)
      std::filesystem::create_symlink(file, dir / "fd" / std::to_string(fd++));
  }

  void drivers(const std::string& text) {
    std::ofstream(root_ / "proc" / "tty" / "drivers") << text;
  }
  // The kernel's list, but with the pseudo-terminal slaves' major as a serial driver: the
  // test's pty then stands for a real serial device.
  void ptySlavesAreSerial() {
    drivers(
        "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
        "serial               /dev/ttyS       4 64-111 serial\n"
        "fake_uart            /dev/pts      136 0-1048575 serial\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n");
  }
  void ptySlavesArePtys() {
    drivers(
        "serial               /dev/ttyS       4 64-111 serial\n"
        "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
        "pty_master           /dev/ptm      128 0-1048575 pty:master\n");
  }

  // /proc/locks with one flock on `path`'s node, taken by `pid`.
  void flock(int pid, const std::string& path) {
    struct stat node {};
    ::stat(path.c_str(), &node);
    char line[128];
    std::snprintf(line, sizeof line, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", pid,
                  ::major(node.st_dev), ::minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    std::ofstream(root_ / "proc" / "locks") << "1: -> FLOCK  ADVISORY  WRITE 77 00:00:0 0 EOF\n"
                                            << line;
  }

  // LCK..`name` in the first lock directory (or the second), holding `content`.
  void lockFile(const std::string& name, const std::string& content, bool second = false) {
    std::ofstream(root_ / (second ? "run-lock" : "lock") / ("LCK.." + name), std::ios::binary)
        << content;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace serial::test
