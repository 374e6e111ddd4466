// The demo's printer thread must never take a signal: a signal it took would neither wake the
// program's waits nor end the program through its clean-up.

#include "app/demo_printer.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The blocked-signal masks of this process's threads other than the caller.
std::vector<unsigned long long> otherThreadsBlocked() {
  std::vector<unsigned long long> masks;
  const std::string self = std::to_string(::syscall(SYS_gettid));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
    }
  }
  return masks;
}

TEST(DemoPrinter, ItsThreadBlocksEverySignal) {
  // Whatever this thread has blocked, the printer's thread must not simply inherit it.
  sigset_t none;
  sigset_t before;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, &before);
  std::string error;
  const std::unique_ptr<app::DemoPrinter> demo = app::DemoPrinter::start(&error);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_NE(demo, nullptr) << error;

  const std::vector<unsigned long long> masks = otherThreadsBlocked();
  ASSERT_EQ(masks.size(), 1u) << "the printer's thread alone";
  for (int signal = 1; signal <= 64; ++signal) {
    // The kernel never blocks these two; the C library keeps two real-time signals for itself.
    if (signal == SIGKILL || signal == SIGSTOP || signal == 32 || signal == 33) continue;
    EXPECT_NE(masks[0] & (1ULL << (signal - 1)), 0u) << "signal " << signal << " not blocked";
  }
}

}  // namespace
