// Bytes both ways over a pseudo-terminal: order, zero bytes, partial reads, the ring, and the
// time-outs counted in ticks of the manual clock.

#include <gtest/gtest.h>

#include <string>

#include "port_fixture.hpp"

namespace serial {
namespace {

using namespace std::string_literals;
using runtime::Arg;
using runtime::Value;
using test::OpenPort;

// Bytes 0..250 repeating: no zero byte at a multiple of 251 would hide a shift, so skip 0.
std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(1 + i % 251);
  return s;
}

TEST_F(OpenPort, BytesGoOutInOrderZeroBytesIncluded) {
  const std::string packet = "\x1bP1#e88\x1b\\"s + "\x05"s + "a\0b"s;
  EXPECT_EQ(module.CPWRITESTR({packet}), 0);
  EXPECT_EQ(pty.receive(packet.size()), packet);
  EXPECT_EQ(clock.ticksWaited(), 0u);
}

TEST_F(OpenPort, ReadReturnsTheOldestBytesAndKeepsTheRest) {
  ASSERT_TRUE(pty.deliver("hello"));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), 0);
  EXPECT_EQ(text, Value("hel"));
  EXPECT_EQ(port().rx.rxCount, 2);
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2}), 0);
  EXPECT_EQ(text, Value("lo"));
  EXPECT_EQ(clock.ticksWaited(), 0u);
}

TEST_F(OpenPort, AReceivedZeroByteEndsTheText) {
  ASSERT_TRUE(pty.deliver("\0"s + "ab\0c"s));
  Value text = "before";
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value(""));
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 4}), 0);
  EXPECT_EQ(text, Value("ab"));
  EXPECT_EQ(port().rx.rxCount, 0);
}

TEST_F(OpenPort, ShortReadTimesOutInTicksAndLeavesWhatCame) {
  struct Case {
    int timeoutMs;
    std::uint32_t ticks;
  } cases[] = {{5000, 91}, {20000, 364}, {0, 1}, {55, 2}, {10000, 182}, {-5, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(module.CPSETTOUT({c.timeoutMs}), 0);
    ASSERT_TRUE(pty.deliver("xy"));
    Value text = "kept";
    const std::uint32_t start = clock.now();
    EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), -10) << c.timeoutMs;
    EXPECT_EQ(clock.now() - start, c.ticks) << c.timeoutMs;
    EXPECT_EQ(text, Value("kept"));
    EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2}), 0);
    EXPECT_EQ(text, Value("xy"));
  }
}

TEST_F(OpenPort, TimeOutAfterOpenIs10000Ms) {
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_EQ(clock.ticksWaited(), 182u);
}

TEST_F(OpenPort, ReadWaitsForBytesThatComeLater) {
  ASSERT_EQ(module.CPSETTOUT({5000}), 0);
  const std::uint32_t start = clock.now();
  std::uint32_t lastTick = start;
  clock.onWait([&](std::uint32_t tick) {
    // A hook runs on every round of a wait, several times in one tick; send once.
    if (tick == lastTick) return;
    lastTick = tick;
    const std::uint32_t at = tick - start;
    if (at == 10 || at == 20 || at == 30) {
      ASSERT_TRUE(pty.deliver(std::string(1, static_cast<char>('a' + at / 10 - 1))));
    }
  });
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 3}), 0);
  EXPECT_EQ(text, Value("abc"));
  EXPECT_EQ(clock.now() - start, 30u);
}

TEST_F(OpenPort, StopRequestEndsAWaitLikeATimeOut) {
  ASSERT_EQ(module.CPSETTOUT({20000}), 0);
  const std::uint32_t start = clock.now();
  clock.onWait([&](std::uint32_t tick) {
    if (tick - start == 4) clock.requestStop();
  });
  Value text = "kept";
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10);
  EXPECT_EQ(clock.now() - start, 4u);
  EXPECT_EQ(text, Value("kept"));
  EXPECT_TRUE(module.isOpen());
}

TEST_F(OpenPort, RingWrapsAt1024AndLosesNothing) {
  const std::string sent = pattern(1100);
  ASSERT_TRUE(pty.deliver(sent));
  Value text;
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  // The ring took 1024 bytes and left the rest in the kernel.
  EXPECT_EQ(port().rx.rxCount, 1023);
  EXPECT_EQ(port().rx.rxHead, 0);
  EXPECT_EQ(port().rx.rxTail, 1);
  std::string got = text.text();
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 1000}), 0);
  got += text.text();
  // The 1025th byte went to index 0.
  EXPECT_EQ(port().rx.rxRing[0], static_cast<unsigned char>(sent[1024]));
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 99}), 0);
  got += text.text();
  EXPECT_EQ(got, sent);
  EXPECT_EQ(clock.ticksWaited(), 0u);
}

TEST_F(OpenPort, CountsLargerThanTheRingAreServedFromTheKernel) {
  const std::string sent = pattern(3000);
  ASSERT_TRUE(pty.deliver(sent));
  Value text;
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 300}), 0);
  std::string got = text.text();
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 2000}), 0);
  got += text.text();
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 700}), 0);
  got += text.text();
  EXPECT_EQ(got, sent);
}

TEST_F(OpenPort, LargeShortReadKeepsEverythingForTheNextRead) {
  ASSERT_EQ(module.CPSETTOUT({0}), 0);
  const std::string sent = pattern(1500);
  ASSERT_TRUE(pty.deliver(sent));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2000}), -10);
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text), 1500}), 0);
  EXPECT_EQ(text.text(), sent);
}

TEST_F(OpenPort, DiscardInputDropsRingAndKernelBytes) {
  ASSERT_TRUE(pty.deliver("old"));
  Value text;
  ASSERT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);  // "o" read, "ld" now in the ring
  ASSERT_TRUE(pty.deliver("er"));
  module.discardInput();
  EXPECT_EQ(port().rx.rxCount, 0);
  ASSERT_TRUE(pty.deliver("N"));
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("N"));
}

// Fills the kernel's buffers towards the master until the slave may not write any more.
void fillOutput(OpenPort& t) {
  ASSERT_EQ(t.module.CPSETTOUT({0}), 0);
  const std::string chunk(8192, 'f');
  for (int round = 0; round < 200; ++round) {
    t.module.CPWRITESTR({chunk});
    // The kernel may still be moving bytes along; stop once no room comes back.
    if (!t.pty.waitWritable(std::chrono::milliseconds(50))) return;
  }
  FAIL() << "the pseudo-terminal never filled up";
}

TEST_F(OpenPort, EveryWrittenByteHasItsOwnTimeOut) {
  fillOutput(*this);
  ASSERT_EQ(module.CPSETTOUT({5000}), 0);
  std::uint32_t start = clock.now();
  EXPECT_EQ(module.CPWRITESTR({"x"}), -10);
  EXPECT_EQ(clock.now() - start, 91u);

  // Room for a few bytes at tick 50: they go, and the next byte's time-out starts afresh,
  // so the call gives up later than one time-out after its start.
  start = clock.now();
  bool drained = false;
  clock.onWait([&](std::uint32_t tick) {
    if (tick - start == 50 && !drained) {
      drained = true;
      ASSERT_EQ(pty.receive(4096).size(), 4096u);
      ASSERT_TRUE(pty.waitWritable());
    }
  });
  EXPECT_EQ(module.CPWRITESTR({std::string(20000, 'y')}), -10);
  // The kernel may hand out the room in more than one step, each restarting the time-out,
  // so only the lower bound is exact.
  EXPECT_GE(clock.now() - start, 50u + 91u);
  EXPECT_TRUE(module.isOpen());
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
