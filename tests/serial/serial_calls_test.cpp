#include "serial/serial_calls.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pty_fixture.hpp"
#include "runtime/tick_clock.hpp"

namespace serial {
namespace {

using namespace std::string_literals;
using runtime::Arg;
using runtime::ArgList;
using runtime::Value;

// A module whose COM1 is the slave of a fresh pseudo-terminal.
struct OpenPort : ::testing::Test {
  testing::Pty pty;
  runtime::ManualTickClock clock;
  SerialModule module{clock, tableWithCom1(pty.slavePath())};

  static DeviceTable tableWithCom1(const std::string& path) {
    DeviceTable table;
    table.map(1, path);
    return table;
  }
  void SetUp() override { ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0); }
};

TEST_F(OpenPort, BytesGoOutInOrderZeroBytesIncluded) {
  const std::string packet = "\x1bP1#e88\x1b\\"s + "\x05"s + "a\0b"s;
  EXPECT_EQ(module.CPWRITESTR({packet}), 0);
  EXPECT_EQ(pty.receive(packet.size()), packet);
}

TEST_F(OpenPort, ReadReturnsTheOldestBytesAndKeepsTheRest) {
  ASSERT_TRUE(pty.send("hello"));
  ASSERT_TRUE(pty.waitDelivered());
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), 0);
  EXPECT_EQ(text, Value("hel"));
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2}), 0);
  EXPECT_EQ(text, Value("lo"));
  EXPECT_EQ(clock.ticksWaited(), 0u);
}

TEST_F(OpenPort, AReceivedZeroByteEndsTheText) {
  ASSERT_TRUE(pty.send("\0"s + "ab\0c"s));
  ASSERT_TRUE(pty.waitDelivered());
  Value text = "before";
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value(""));
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 4}), 0);
  EXPECT_EQ(text, Value("ab"));
}

TEST_F(OpenPort, ShortReadTimesOutInTicksAndLeavesWhatCame) {
  struct Case {
    int timeoutMs;
    std::uint32_t ticks;
  } cases[] = {{5000, 91}, {20000, 364}, {0, 1}, {55, 2}, {10000, 182}};
  for (const auto& c : cases) {
    ASSERT_EQ(module.CPSETTOUT({c.timeoutMs}), 0);
    ASSERT_TRUE(pty.send("xy"));
    ASSERT_TRUE(pty.waitDelivered());
    Value text = "kept";
    const std::uint32_t start = clock.now();
    EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), -10) << c.timeoutMs;
    EXPECT_EQ(clock.now() - start, c.ticks) << c.timeoutMs;
    EXPECT_EQ(text, Value("kept"));
    EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2}), 0);
    EXPECT_EQ(text, Value("xy"));
  }
}

TEST_F(OpenPort, DiscardInputDropsRingAndKernelBytes) {
  ASSERT_TRUE(pty.send("old"));
  ASSERT_TRUE(pty.waitDelivered());
  Value text;
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);  // "o" read, "ld" now in the ring
  ASSERT_TRUE(pty.send("er"));
  ASSERT_TRUE(pty.waitDelivered());
  module.discardInput();
  ASSERT_TRUE(pty.send("N"));
  ASSERT_TRUE(pty.waitDelivered());
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("N"));
}

TEST_F(OpenPort, CloseThenOpenAgain) {
  EXPECT_EQ(module.CPCLOSE(), 0);
  EXPECT_FALSE(module.isOpen());
  EXPECT_EQ(module.CPWRITESTR({"x"}), -2);
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  EXPECT_EQ(module.CPWRITESTR({"x"}), 0);
  EXPECT_EQ(pty.receive(1), "x");
}

}  // namespace
}  // namespace serial
