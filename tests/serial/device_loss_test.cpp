// The device going away under an open port (the master of the pseudo-terminal closed): reads
// and writes fail at once instead of spinning or waiting out the time-out, the lost port's
// descriptor is closed at once, and the module can close and open again.

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "failing_poll.hpp"
#include "port_fixture.hpp"

namespace serial {
namespace {

using runtime::Arg;
using runtime::Value;
using test::OpenPort;
using test::Pty;

// Hangs up the pty at `tick`, and ends a wait that spins (rounds without time passing) with a
// failure instead of letting it run for ever.
void hangUpAt(runtime::ManualTickClock& clock, Pty& pty, std::uint32_t tick) {
  clock.onWait([&clock, &pty, tick, last = clock.now(), rounds = 0](std::uint32_t now) mutable {
    if (now == tick) pty.hangUp();
    rounds = now == last ? rounds + 1 : 0;
    last = now;
    if (rounds > 100000) {
      ADD_FAILURE() << "spinning at tick " << now;
      clock.requestStop();
    }
  });
}

// How many of this process's descriptors are open on the character device `rdev`.
int descriptorsOn(dev_t rdev) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == rdev) {
      ++count;
    }
  }
  return count;
}

dev_t deviceOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_rdev;
}

void expectOpensAgain(SerialModule& module) {
  EXPECT_EQ(module.CPCLOSE(), 0);
  EXPECT_FALSE(module.isOpen());
  Pty replacement;
  module.devices().map(1, replacement.slavePath());
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  EXPECT_FALSE(module.deviceLost());
  EXPECT_EQ(module.CPWRITESTR({"\x05"}), 0);
  EXPECT_EQ(replacement.receive(1), "\x05");
  ASSERT_TRUE(replacement.deliver("B"));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("B"));
}

TEST_F(OpenPort, HangUpDuringAReadFailsAtOnce) {
  ASSERT_EQ(module.CPSETTOUT({20000}), 0);
  const dev_t slave = deviceOf(pty.slavePath());
  const int held = descriptorsOn(slave);
  const std::uint32_t start = clock.now();
  hangUpAt(clock, pty, start + 5);
  Value text = "kept";
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), -10);
  EXPECT_LE(clock.now() - start, 6u);
  EXPECT_EQ(text, Value("kept"));
  EXPECT_TRUE(module.deviceLost());
  EXPECT_EQ(module.portState(), PortState::kLost);
  EXPECT_EQ(module.lineError(), 0) << "a hang-up has no errno";
  EXPECT_EQ(descriptorsOn(slave), held - 1) << "the lost port's descriptor is still open";
  // Everything after it fails at once too.
  const std::uint32_t later = clock.now();
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_EQ(module.CPWRITESTR({"x"}), -10);
  EXPECT_EQ(clock.now(), later);
  clock.onWait(nullptr);
  expectOpensAgain(module);
}

TEST_F(OpenPort, HangUpDuringAWriteFailsAtOnce) {
  ASSERT_EQ(module.CPSETTOUT({20000}), 0);
  const dev_t slave = deviceOf(pty.slavePath());
  const int held = descriptorsOn(slave);
  const std::uint32_t start = clock.now();
  hangUpAt(clock, pty, start + 3);
  // Far more than the kernel buffers: the write has to wait for room.
  EXPECT_EQ(module.CPWRITESTR({std::string(1 << 20, 'w')}), -10);
  EXPECT_LE(clock.now() - start, 4u);
  EXPECT_TRUE(module.deviceLost());
  EXPECT_EQ(descriptorsOn(slave), held - 1) << "the lost port's descriptor is still open";
  // Still the current port: calls fail as a line failure, not as "no port".
  EXPECT_EQ(module.CPWRITESTR({"x"}), -10);
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  clock.onWait(nullptr);
  expectOpensAgain(module);
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A device that went away while nobody used it: the next write fails with the system's own
// word for it (EIO), kept for the operator's reason, and the line is lost.
TEST_F(OpenPort, AWriteToAGoneDeviceKeepsItsErrno) {
  pty.hangUp();
  EXPECT_EQ(module.CPWRITESTR({"x"}), -10);
  EXPECT_TRUE(module.deviceLost());
  EXPECT_EQ(module.lineError(), EIO);
  // Calls on the lost line keep the errno that lost it.
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_EQ(module.lineError(), EIO);
}

// A wait that fails in itself (poll without memory for its table) fails the read with its
// errno, but the line is not lost: the port stays open and the next read works.
TEST(DeviceLoss, AWaitThatFailsIsNoLostLine) {
  Pty pty;
  pty.makeRaw();
  runtime::RealTickClock clock;
  SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  ASSERT_EQ(module.CPSETTOUT({5000}), 0);
  test::failNextWaitingPoll(ENOMEM);
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_FALSE(module.deviceLost());
  EXPECT_EQ(module.portState(), PortState::kOpen);
  EXPECT_EQ(module.lineError(), ENOMEM);
  ASSERT_TRUE(pty.deliver("B"));
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("B"));
  EXPECT_EQ(module.lineError(), 0);
}

TEST(DeviceLoss, WithTheRealClockAGoneDeviceNeitherWaitsNorSpins) {
  Pty pty;
  runtime::RealTickClock clock;
  SerialModule module(clock, test::tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  ASSERT_EQ(module.CPSETTOUT({20000}), 0);
  pty.hangUp();
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds();
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_EQ(module.CPWRITESTR({"x"}), -10);
  EXPECT_EQ(module.CPCLOSE(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(2));
  EXPECT_LT(cpuSeconds() - cpuStart, 0.5);
}

}  // namespace
}  // namespace serial
