// What the serial module costs while it waits: the CPU time of one CPREADSTR that times out
// after 20000 ms with nothing arriving, and the latency from a byte written on a
// pseudo-terminal's master to CPREADSTR returning it. Figures go to docs/performance.md.
//
//   serial_bench [--samples N] [--no-timeout]
//
// Not a test: the time-out part takes 20 s of wall time.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "tests/support/missing_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using runtime::Arg;
using runtime::Value;

struct Master {
  int fd = -1;
  std::string slave;

  Master() {
    fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
      std::perror("pseudo-terminal");
      std::exit(1);
    }
    slave = name;
  }
  ~Master() { close(fd); }
};

double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
  };
  return (us(usage.ru_utime) + us(usage.ru_stime)) / 1000.0;
}

serial::DeviceTable tableFor(const std::string& path) {
  serial::DeviceTable table = test_support::missingPorts();
  table.map(1, path);
  return table;
}

void timeOutCost() {
  Master master;
  runtime::RealTickClock clock;
  serial::SerialModule module(clock, tableFor(master.slave));
  if (module.CPOPEN({1, 9600, 0, 8, 1, 0}) != 0 || module.CPSETTOUT({20000}) != 0) {
    std::fprintf(stderr, "cannot open %s\n", master.slave.c_str());
    std::exit(1);
  }
  Value text;
  const double cpuStart = cpuMs();
  const auto wallStart = Clock::now();
  const int rc = module.CPREADSTR({Arg::byRef(text)});
  const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wallStart).count();
  std::printf("time-out of 20000 ms: result %d, wall %.0f ms, CPU %.3f ms (goal < 20 ms)\n", rc,
              wallMs, cpuMs() - cpuStart);
}

void report(const char* what, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) {
    return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))];
  };
  std::printf("%s: %zu samples, median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", what,
              us.size(), at(0.5), at(0.9), at(0.99), us.back());
}

// The byte is on its way before the read starts.
void latencyWrittenFirst(int samples) {
  Master master;
  runtime::RealTickClock clock;
  serial::SerialModule module(clock, tableFor(master.slave));
  module.CPOPEN({1, 9600, 0, 8, 1, 0});
  std::vector<double> us;
  Value text;
  for (int i = 0; i < samples; ++i) {
    const auto start = Clock::now();
    if (write(master.fd, "x", 1) != 1 || module.CPREADSTR({Arg::byRef(text)}) != 0) {
      std::fprintf(stderr, "exchange failed\n");
      std::exit(1);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  report("byte written, then CPREADSTR", us);
}

// The reader is already blocked in its wait when the byte is written, as when a printer
// answers: the time counts from the write to the read's return.
void latencyReaderWaiting(int samples) {
  Master master;
  runtime::RealTickClock clock;
  serial::SerialModule module(clock, tableFor(master.slave));
  module.CPOPEN({1, 9600, 0, 8, 1, 0});
  std::atomic<int> round{0};
  std::atomic<Clock::rep> writtenAt{0};
  std::thread device([&] {
    for (int i = 1; i <= samples; ++i) {
      while (round.load() < i) std::this_thread::yield();
      // Give the reader time to reach poll.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      writtenAt.store(Clock::now().time_since_epoch().count());
      if (write(master.fd, "y", 1) != 1) std::exit(1);
    }
  });
  std::vector<double> us;
  Value text;
  for (int i = 1; i <= samples; ++i) {
    round.store(i);
    if (module.CPREADSTR({Arg::byRef(text)}) != 0) {
      std::fprintf(stderr, "read failed\n");
      std::exit(1);
    }
    const auto now = Clock::now().time_since_epoch().count();
    us.push_back(static_cast<double>(now - writtenAt.load()) / 1000.0);
  }
  device.join();
  report("CPREADSTR waiting, then byte written", us);
}

}  // namespace

int main(int argc, char** argv) {
  int samples = 20000;
  bool withTimeout = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-timeout") == 0) {
      withTimeout = false;
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--samples N] [--no-timeout]\n", argv[0]);
      return 2;
    }
  }
  latencyWrittenFirst(samples);
  latencyReaderWaiting(samples / 4 > 0 ? samples / 4 : 1);
  if (withTimeout) timeOutCost();
  return 0;
}
