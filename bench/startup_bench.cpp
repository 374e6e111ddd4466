// Start-up time to the drawn menu and peak memory of `taksor --demo`, measured the way an
// operator meets them: the program runs on a pseudo-terminal of 80x25, the clock stops when
// the menu's last prompt has reached the terminal, and Esc ends it.
//
//   startup_bench PATH-TO-TAKSOR [RUNS]

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double startupMs = -1;
  long peakKb = -1;
  int status = -1;
};

// Reads from `fd` until `text` has come or the deadline passed; false on the deadline or EOF.
bool readUntil(int fd, const std::string& text, Clock::time_point deadline, std::string& seen) {
  while (seen.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

Run runOnce(const char* program) {
  Run run;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    // COM1 is the demo's printer; the others lead to no device, so that no key reaches this
    // machine's own ports.
    ::execl(program, program, "--demo", "--com", "2=/nonexistent/taksor-bench/com2", "--com",
            "3=/nonexistent/taksor-bench/com3", "--com", "4=/nonexistent/taksor-bench/com4",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  if (readUntil(master, "5. Pomoc", start + std::chrono::seconds(10), seen)) {
    run.startupMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // Esc leaves the menu; a second key ends the closing message at once.
  const char esc = 27;
  (void)!::write(master, &esc, 1);
  readUntil(master, "KONIEC", Clock::now() + std::chrono::seconds(5), seen);
  (void)!::write(master, &esc, 1);
  // Drain until the program has gone, so it never blocks on a full terminal.
  std::string rest;
  readUntil(master, "\x01never\x01", Clock::now() + std::chrono::seconds(5), rest);
  int raw = 0;
  rusage usage{};
  ::wait4(pid, &raw, 0, &usage);
  ::close(master);
  run.peakKb = usage.ru_maxrss;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_bench PATH-TO-TAKSOR [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    const Run run = runOnce(argv[1]);
    if (run.startupMs < 0 || run.status != 0) {
      std::fprintf(stderr, "run %d failed: start-up %s, exit status %d\n", i + 1,
                   run.startupMs < 0 ? "not seen" : "seen", run.status);
      return 1;
    }
    times.push_back(run.startupMs);
    peak = std::max(peak, run.peakKb);
  }
  std::sort(times.begin(), times.end());
  std::printf("runs %d\n", runs);
  std::printf("start-up to drawn menu: median %.1f ms, min %.1f ms, max %.1f ms\n",
              times[times.size() / 2], times.front(), times.back());
  std::printf("peak memory (max RSS): %.1f MB\n", static_cast<double>(peak) / 1024.0);
  return 0;
}
