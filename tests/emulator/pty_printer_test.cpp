/*
 * Drives a PtyPrinter through its pty, writing queries to the slave and comparing what comes back
 * with the printer's own state. The server runs in one of two ways: start() serves from a thread
 * while the test waits in real time, and the manual-clock tests leave start() out and have pump()
 * do the work inside each clock wait. The tests reach the printer's state through withPrinter().
 * Faults, pacing and hang-up limits are set in Config and ServeOptions before the printer is
 * opened.
 */
#include "emulator/pty_printer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "runtime/tick_clock.hpp"
#include "tests/emulator/wire_bytes.hpp"
#include "tests/support/pty_slave.hpp"

namespace {

using emulator::Config;
using emulator::FiscalPrinter;
using emulator::PtyPrinter;
using emulator::ServeOptions;
using namespace emulator_test;
using Clock = std::chrono::steady_clock;
using test_support::PtySlave;
using namespace std::chrono_literals;

// A fatal ASSERT cannot be used in a function that returns a value, so a failed open is recorded
// here and the null pointer handed on; each caller has to check it before use.
std::unique_ptr<PtyPrinter> makePrinter(Config config = {}, ServeOptions options = {}) {
  std::string error;
  auto pty = PtyPrinter::open(std::move(config), options, &error);
  EXPECT_NE(pty, nullptr) << error;
  return pty;
}

// Asks the served printer itself for the reply that fits its present state, so the expected text
// holds the rates set before the call. Call it after the exchange that changes them.
std::string healthyReply(PtyPrinter& pty) {
  std::string reply;
  pty.server().withPrinter([&](FiscalPrinter& p) { reply = p.extendedStatusReply(); });
  return reply;
}

TEST(PtyPrinter, ServesTheRateExchangeFromItsThread) {
  auto pty = makePrinter();
  ASSERT_NE(pty, nullptr);
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  ASSERT_GE(slave.fd(), 0);

  ASSERT_TRUE(slave.write(kErrorMode + kNewRates + kStatusQuery));
  const std::string status = slave.read(1, 5s);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(static_cast<unsigned char>(status[0]) & 0x04, 0);
  std::vector<int> rates;
  pty->server().withPrinter([&](FiscalPrinter& p) { rates = p.rates(); });
  // Rates are kept in hundredths: 2300 here is the 23.00 in field 9 below.
  EXPECT_EQ(rates[0], 2300);

  ASSERT_TRUE(slave.write(kExtendedStatus));
  const std::string reply = slave.read(254, 5s, '\\');
  EXPECT_EQ(reply, healthyReply(*pty));
  EXPECT_EQ(replyFields(reply)[9], "23.00");
}

TEST(PtyPrinter, TheSlaveCanBeClosedAndOpenedAgain) {
  auto pty = makePrinter();
  ASSERT_NE(pty, nullptr);
  ASSERT_TRUE(pty->server().start());
  // Each round closes its slave at the end of the loop body, so the later rounds show that the
  // server outlives a line nobody has open.
  for (int round = 0; round < 3; ++round) {
    PtySlave slave(pty->slavePath());
    ASSERT_GE(slave.fd(), 0) << "round " << round;
    ASSERT_TRUE(slave.write(kStatusQuery));
    EXPECT_EQ(slave.read(1, 5s).size(), 1u) << "round " << round;
  }
}

TEST(PtyPrinter, PumpServesATestOnAManualClock) {
  auto pty = makePrinter();
  ASSERT_NE(pty, nullptr);
  PtySlave slave(pty->slavePath());
  runtime::ManualTickClock clock;
  // The server's thread is not started; a wait on the clock calls pump, which takes in queries and
  // sends answers on the test's own thread.
  clock.onWait([&](std::uint32_t tick) { pty->server().pump(tick); });

  ASSERT_TRUE(slave.write(kExtendedStatus));
  std::string reply;
  while (reply.empty() || reply.back() != '\\') {
    const auto until = runtime::giveUpTick(clock.now(), 20000);
    const runtime::WaitResult w = clock.waitUntil(slave.fd(), POLLIN, until);
    ASSERT_EQ(w.wake, runtime::Wake::Ready) << "after " << reply.size() << " bytes";
    // The wait has just reported the byte readable, so no time is allowed for it.
    const std::string byte = slave.read(1, 0ms);
    ASSERT_EQ(byte.size(), 1u);
    reply += byte;
  }
  EXPECT_EQ(reply, healthyReply(*pty));
  // Without a settle, a pump still takes what was written just before it: each answer is there
  // in the tick its question was asked in.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(slave.write(kStatusQuery));
    const auto until = runtime::giveUpTick(clock.now(), 20000);
    ASSERT_EQ(clock.waitUntil(slave.fd(), POLLIN, until).wake, runtime::Wake::Ready);
    ASSERT_EQ(slave.read(1, 0ms).size(), 1u) << "round " << round;
  }
  // An answer that came only in a later tick would have moved the clock.
  EXPECT_EQ(clock.ticksWaited(), 0u);
}

TEST(PtyPrinter, LateStatusByteComesAfterTheReadersTimeOutOnTheManualClock) {
  Config config;
  config.faults.lateStatusByte = true;
  auto pty = makePrinter(config);
  ASSERT_NE(pty, nullptr);
  PtySlave slave(pty->slavePath());
  runtime::ManualTickClock clock;
  clock.onWait([&](std::uint32_t tick) { pty->server().pump(tick); });

  ASSERT_TRUE(slave.write(kStatusQuery));
  const std::uint32_t giveUp = runtime::giveUpTick(clock.now(), 20000);
  // The reader's time runs out first with nothing to read, and the byte then turns up within the
  // next 1000 ticks.
  EXPECT_EQ(clock.waitUntil(slave.fd(), POLLIN, giveUp).wake, runtime::Wake::TimeReached);
  EXPECT_EQ(clock.waitUntil(slave.fd(), POLLIN, giveUp + 1000).wake, runtime::Wake::Ready);
  // The byte may not come before the default late delay, counted from tick 0.
  EXPECT_GE(clock.now(), runtime::giveUpTick(0, ServeOptions{}.lateDelayMs));
  const std::string late = slave.read(1, 0ms);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_NE(static_cast<unsigned char>(late[0]) & 0x04, 0);
}

TEST(PtyPrinter, HeldBackBytesGoOutOnRequest) {
  Config config;
  config.faults.lateStatusByte = true;
  auto pty = makePrinter(config);
  ASSERT_NE(pty, nullptr);
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  ASSERT_TRUE(slave.write(kStatusQuery));
  // Wait until the query has been taken in, so the release cannot come before it.
  const auto deadline = Clock::now() + 5s;
  std::size_t queries = 0;
  while (queries == 0 && Clock::now() < deadline) {
    // Serves as the loop's pause and also checks that the held-back byte does not slip out by
    // itself.
    EXPECT_EQ(slave.read(1, 10ms), "");
    pty->server().withPrinter([&](FiscalPrinter& p) { queries = p.received().size(); });
  }
  ASSERT_EQ(queries, 1u);
  pty->server().releaseLate();
  EXPECT_EQ(slave.read(1, 5s).size(), 1u);
}

TEST(PtyPrinter, HangsUpAfterSomeBytesOrWhenTold) {
  struct Case {
    const char* name;
    // With 0 no count brings the hang-up, and the test calls hangUp() itself.
    std::size_t after;
  };
  const Case cases[] = {{"after nine bytes", 9}, {"when told", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeOptions options;
    options.hangUpAfter = c.after;
    auto pty = makePrinter({}, options);
    ASSERT_NE(pty, nullptr);
    ASSERT_TRUE(pty->server().start());
    PtySlave slave(pty->slavePath());
    ASSERT_TRUE(slave.write(kErrorMode));
    if (c.after == 0) {
      ASSERT_TRUE(slave.write(kStatusQuery));
      EXPECT_EQ(slave.read(1, 5s).size(), 1u) << "still serving before the hang-up";
      pty->server().hangUp();
    }
    // With a limit of nine, the write of kErrorMode alone must bring this about.
    EXPECT_TRUE(slave.waitForHangUp(5s));
    EXPECT_FALSE(pty->server().lineOpen());
  }
}

TEST(PtyPrinter, PacedRepliesTakeTheirWireTime) {
  ServeOptions options;
  options.paced = true;
  auto pty = makePrinter({}, options);
  ASSERT_NE(pty, nullptr);
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  const auto start = Clock::now();
  ASSERT_TRUE(slave.write(kExtendedStatus));
  const std::string reply = slave.read(254, 5s, '\\');
  const auto elapsed = Clock::now() - start;
  ASSERT_EQ(reply, healthyReply(*pty));
  // The factor is nanoseconds a byte, and dividing by 1000 last keeps the fraction from being lost
  // for each byte. Query and reply both count, as both cross the line. For 100 bytes in all this
  // gives 104166 microseconds, and the bounds below become 98957 and 256249.
  const auto wire =
      std::chrono::microseconds(1041667 * (kExtendedStatus.size() + reply.size()) / 1000);
  EXPECT_GE(elapsed, wire * 95 / 100);
  EXPECT_LT(elapsed, wire * 3 / 2 + 100ms);
}

TEST(PtyPrinter, AFloodIsDeliveredWholeAsTheReaderTakesIt) {
  Config config;
  config.faults.floodBytes = 100000;
  auto pty = makePrinter(config);
  ASSERT_NE(pty, nullptr);
  ASSERT_TRUE(pty->server().start());
  PtySlave slave(pty->slavePath());
  ASSERT_TRUE(slave.write(kExtendedStatus));
  const std::string healthy = healthyReply(*pty);
  // No stop byte is given, so the read runs until the whole count has come or 20 seconds have
  // passed; a single lost byte would show as a short size.
  const std::string got = slave.read(healthy.size() + 100000, 20s);
  ASSERT_EQ(got.size(), healthy.size() + 100000);
  EXPECT_EQ(got.substr(0, healthy.size()), healthy);
}

}  // namespace
