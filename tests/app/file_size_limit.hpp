#pragma once
// A disk that is nearly full, for one process: while a FileSizeLimit lives, no file of this
// process grows past `bytes` (a write that would is cut short there, the next one fails with
// EFBIG instead of raising SIGXFSZ). The limit and the signal's handling are put back after.

#include <sys/resource.h>

#include <csignal>

namespace test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool set() const { return set_; }

 private:
  rlimit before_{};
  void (*previous_)(int) = nullptr;
  bool set_ = false;
};

}  // namespace test
