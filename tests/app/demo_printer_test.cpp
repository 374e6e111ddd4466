// The demo's printer thread must never take a signal: a signal it took would neither wake the
// program's waits nor end the program through its clean-up.

#include "app/demo_printer.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The blocked-signal masks of this process's threads, by thread id. A sanitizer's runtime
// starts a thread of its own with the first one the program starts, so the test starts one
// first and looks only at the threads that come with the printer.
std::map<std::string, unsigned long long> threadsBlocked() {
  std::map<std::string, unsigned long long> masks;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0)
        masks[task.path().filename().string()] = std::stoull(line.substr(7), nullptr, 16);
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
  std::thread([] {}).join();
  const std::map<std::string, unsigned long long> earlier = threadsBlocked();
  std::string error;
  const std::unique_ptr<app::DemoPrinter> demo = app::DemoPrinter::start(&error);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_NE(demo, nullptr) << error;

  std::vector<unsigned long long> masks;
  for (const auto& [thread, mask] : threadsBlocked())
    if (!earlier.contains(thread)) masks.push_back(mask);
  ASSERT_EQ(masks.size(), 1u) << "the printer's thread alone";
  for (int signal = 1; signal <= 64; ++signal) {
    // The kernel never blocks these two; the C library keeps two real-time signals for itself.
    if (signal == SIGKILL || signal == SIGSTOP || signal == 32 || signal == 33) continue;
    EXPECT_NE(masks[0] & (1ULL << (signal - 1)), 0u) << "signal " << signal << " not blocked";
  }
}

}  // namespace
