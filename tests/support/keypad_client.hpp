#pragma once
// A connection to the emulator's keypad socket (--control PATH): a line out, its one line back.
// Every wait has a deadline.

#include <chrono>
#include <string>

#include "runtime/unique_fd.hpp"

namespace test_support {

class KeypadClient {
 public:
  // Not connected (connected() false) when nothing listens at `path`.
  explicit KeypadClient(const std::string& path);

  bool connected() const { return static_cast<bool>(fd_); }

  // The answer to `line`, without its newline; "(none)" when none came within `within`.
  std::string ask(const std::string& line,
                  std::chrono::milliseconds within = std::chrono::seconds(5));

  // Asks `display` until the answer begins with `prefix` or the deadline passes; the last
  // answer.
  std::string waitForDisplay(const std::string& prefix,
                             std::chrono::milliseconds within = std::chrono::seconds(5));

 private:
  runtime::UniqueFd fd_;
};

}  // namespace test_support
