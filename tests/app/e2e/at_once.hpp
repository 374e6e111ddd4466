#pragma once
// Runs that each wait out a window of the program's own (a probe's deadline, a countdown's
// first second), run side by side so that the windows pass together. Each run's expectations
// are its own; a fatal one ends only that run.

#include <functional>
#include <thread>
#include <vector>

namespace app::e2e {

// Starts every run on a thread of its own and returns once all have ended.
inline void atOnce(const std::vector<std::function<void()>>& runs) {
  std::vector<std::thread> threads;
  threads.reserve(runs.size());
  for (const auto& run : runs) threads.emplace_back(run);
  for (auto& thread : threads) thread.join();
}

}  // namespace app::e2e
