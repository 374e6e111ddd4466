#pragma once
// The slave of a pseudo-terminal that someone else made (the emulator, the demo), opened by the
// test to talk to it. Every wait has a deadline.

#include <chrono>
#include <cstddef>
#include <string>

#include "runtime/unique_fd.hpp"

namespace test_support {

class PtySlave {
 public:
  explicit PtySlave(const std::string& path);

  int fd() const { return fd_.get(); }

  bool write(const std::string& bytes);

  // Reads until `count` bytes came, the byte `stop` came, or the deadline passed.
  std::string read(std::size_t count, std::chrono::milliseconds within, int stop = -1);

  // True once the line reports a hang-up (POLLHUP, EIO or end of file) within the deadline.
  bool waitForHangUp(std::chrono::milliseconds within);

 private:
  runtime::UniqueFd fd_;
  bool hungUp_ = false;
};

}  // namespace test_support
