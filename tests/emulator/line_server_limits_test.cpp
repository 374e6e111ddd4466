// A bench printer serves for days: whatever the far end does, the server's memory stays bounded
// and a poll that keeps failing does not turn into a busy loop.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "emulator/pty_printer.hpp"
#include "tests/emulator/wire_bytes.hpp"
#include "tests/support/pty_slave.hpp"

namespace {

using emulator::Buffered;
using emulator::FiscalPrinter;
using emulator::PtyPrinter;
using emulator::ServeOptions;
using namespace emulator_test;
using Clock = std::chrono::steady_clock;
using test_support::PtySlave;
using namespace std::chrono_literals;

// Polls `done` until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::uint64_t queriesTaken(PtyPrinter& pty) {
  std::uint64_t n = 0;
  pty.server().withPrinter([&n](FiscalPrinter& p) { n = p.receivedCount(); });
  return n;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(LineServerLimits, AnUnreadFloodStaysWithinTheQueue) {
  emulator::Config config;
  config.faults.floodBytes = 10'000'000;
  std::string error;
  auto pty = PtyPrinter::open(config, {}, &error);
  ASSERT_NE(pty, nullptr) << error;
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  // Twenty answers of ten million bytes each, and nobody reads them.
  constexpr int kQueries = 20;
  for (int i = 0; i < kQueries; ++i) ASSERT_TRUE(slave.write(kStatusQuery));
  ASSERT_TRUE(eventually([&] { return queriesTaken(*pty) == kQueries; }, 10s));
  const Buffered held = pty->server().buffered();
  EXPECT_LE(held.outgoing, emulator::kMaxQueued);
  EXPECT_LT(held.outgoing, config.faults.floodBytes) << "not even one answer's flood";
  EXPECT_GT(held.outgoing, 0u);
  // What was queued still goes out: the first answer, then its flood.
  const std::string first = slave.read(2, 5s);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(static_cast<unsigned char>(first[0]) & 0x04, 0);
  EXPECT_EQ(first[1], '0');
}

TEST(LineServerLimits, APacedServerHoldsBackAFarEndThatWritesWithoutPause) {
  ServeOptions options;
  options.paced = true;
  std::string error;
  auto pty = PtyPrinter::open({}, options, &error);
  ASSERT_NE(pty, nullptr) << error;
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  // Filler the printer ignores, far more than the line carries in the time the test takes.
  const std::string chunk(4096, 'x');
  std::size_t written = 0;
  const bool heldBack = eventually(
      [&] {
        const ssize_t n = ::write(slave.fd(), chunk.data(), chunk.size());
        if (n > 0) written += static_cast<std::size_t>(n);
        return n < 0 && errno == EAGAIN &&
               pty->server().buffered().incoming >= emulator::kMaxIncoming;
      },
      20s);
  EXPECT_TRUE(heldBack) << written << " bytes written, " << pty->server().buffered().incoming
                        << " held";
  // One read may come on top of the limit, no more.
  EXPECT_LE(pty->server().buffered().incoming, emulator::kMaxIncoming + (1u << 16));
}

// With fewer descriptors allowed than it polls, every poll fails at once with EINVAL.
TEST(LineServerLimits, APollThatKeepsFailingIsRetriedAfterAPauseAndServingResumes) {
  emulator::ServeOptions options;
  options.pollErrorPauseMs = 20;
  const std::chrono::milliseconds pause(options.pollErrorPauseMs);
  std::string error;
  auto pty = PtyPrinter::open({}, options, &error);
  ASSERT_NE(pty, nullptr) << error;
  PtySlave slave(pty->slavePath());
  ASSERT_TRUE(pty->server().start());

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit one = saved;
  one.rlim_cur = 1;
  const double cpuBefore = cpuSeconds();
  const auto start = Clock::now();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
  // A byte the printer ignores ends the poll it is blocked in; the next one fails.
  EXPECT_TRUE(slave.write("x"));
  const bool failedThrice = eventually([&] { return pty->server().pollFailures() >= 3; }, 5s);
  const auto elapsed = Clock::now() - start;
  const double cpu = cpuSeconds() - cpuBefore;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  ASSERT_TRUE(failedThrice);
  // Three failures take at least two pauses; a loop that tried again at once would burn its
  // core all the while.
  EXPECT_GE(elapsed, 2 * pause);
  EXPECT_LT(cpu, std::chrono::duration<double>(elapsed).count() / 2);

  ASSERT_TRUE(slave.write(kStatusQuery));
  EXPECT_EQ(slave.read(1, 5s).size(), 1u) << "served again once poll works";
}

}  // namespace
