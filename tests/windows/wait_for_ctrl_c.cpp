// Waits for a stop as the program does, and ends with its exit status: console_stop_sigint.sh
// sends the Ctrl+C once this says "ready" (its lines end in CR LF, as a Windows program's text
// output does).
#include <cstdio>

#include "runtime/console_stop.hpp"
#include "runtime/tick_clock.hpp"

int main() {
  runtime::ConsoleStop stop;
  runtime::RealTickClock clock(stop.flag(), stop.event());
  std::printf("ready\n");
  std::fflush(stdout);
  // 30 s at most: the script's own bound is shorter.
  const runtime::Wake wake = clock.waitUntil(runtime::kNoWaitHandle, 0, clock.now() + 546).wake;
  std::printf("%s\n", wake == runtime::Wake::Stopped ? "stopped" : "not stopped");
  stop.finished();
  return stop.exitStatus();
}
