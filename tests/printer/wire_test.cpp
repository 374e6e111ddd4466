// The library over a real pseudo-terminal with the serial module, byte for byte, with the
// printer played by the test and time moved by the manual clock.
#include <termios.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "printer/printer_library.hpp"
#include "printer/printer_stack.hpp"
#include "replies.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/scripted_printer.hpp"
#include "tests/support/value_printer.hpp"

namespace printer {
namespace {

using runtime::describe;
using runtime::Value;
using test::kErrorModePacket;
using test::kExtendedRequest;
using test::kStatusQuery;
using test::ReplyFields;
using Requests = std::vector<std::string>;

// Spelled out byte for byte, so a change in the library's formatting cannot change the expectation
// along with it. It must stay in step with newRates().
const std::string kNewRatePacket =
    "\x1B\x50\x37\x24\x70\x32\x33\x2E\x30\x30\x2F\x38\x2E\x30\x30\x2F\x30\x2E\x30\x30\x2F\x35"
    "\x2E\x30\x30\x2F\x39\x39\x2E\x39\x39\x2F\x39\x39\x2E\x39\x39\x2F\x39\x38\x2E\x39\x39\x2F"
    "\x41\x30\x1B\x5C";
// oldRates() on the line: each number gets two decimals (22 becomes 22.00), the two nil entries go
// out as 99.99 and "Z" as 98.99. Every rate is followed by a slash, the last one too.
const std::string kOldRatePacket =
    "\x1B\x50"
    "7$p22.00/7.00/0.00/3.00/99.99/99.99/98.99/"
    "\x41\x38\x1B\x5C";

// Built new for each caller, because GETTAXRATE empties the list it is given when it fails.
Value newRates() {
  Value list = Value::newArray();
  list.mutableArray() = {23, 8, 0, 5, Value(), Value(), "Z"};
  return list;
}

// The new set from a list of its own, as the application hands it over.
bool programNew(PrinterLibrary& lib) {
  Value rates = newRates();
  return lib.SETTAXRATE(rates);
}

Value oldRates() {
  Value list = Value::newArray();
  list.mutableArray() = {22, 7, 0, 3, Value(), Value(), "Z"};
  return list;
}

// 20000 ms in 55 ms ticks: the first tick past the time-out.
constexpr std::uint64_t kReadTimeoutTicks = 20000 / 55 + 1;

// Only port 1 leads to the pty. The other entries keep what missingPorts() gave them, which is why
// OPENCONNEC(2) can stand for a failed open.
serial::DeviceTable com1(const test_support::PtyPair& pty) {
  serial::DeviceTable devices = test_support::missingPorts();
  devices.map(1, pty.slavePath());
  return devices;
}

// The library writes to the slave side of the pty and the scripted printer answers from the other
// end, both on one manual clock, so a 20 s time-out is counted in ticks. A test opens the port,
// sets the answers with play(), runs a command and compares wire() and the result slots.
class Wire : public ::testing::Test {
 protected:
  PrinterLibrary& lib() { return stack.library(); }
  // A failed ASSERT leaves only this helper, so the test that called it still runs on.
  void open() { ASSERT_TRUE(lib().OPENCONNEC(1)); }

  // The printer answers the status query with `status` and "#u" with `reply`.
  void play(const std::string& status, const std::string& reply) {
    // Replaces the answers in force until the next play(). Bytes already received stay, so a test
    // that compares one command's bytes clears `printer.received` first.
    printer.answer = test::printerAnswers(status, reply);
  }

  // Every byte the library wrote, also the last ones, after which it did not wait.
  std::string wire() {
    printer.serve();
    return printer.received;
  }

  test_support::PtyPair pty;
  runtime::ManualTickClock clock;
  test_support::ScriptedPrinter printer{pty, clock};
  // Built from the pty's slave path and the clock, so it must stay below both. Members are
  // destroyed in reverse order, so the stack also goes before the terminal and the clock it uses.
  PrinterStack stack{clock, com1(pty)};
};

TEST_F(Wire, OpenconnecSetsTheLineAndTheTimeout) {
  open();
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.probe(), &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  // CSIZE covers several bits, so the whole masked field is compared with CS8. The next check
  // wants both of its bits clear: no parity and one stop bit.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(lib().LASTCOMERR(), 0);

  // The read time-out is 20000 ms, not the module's 10000.
  play("", "");
  // Filled beforehand, so that the empty list at the end shows the failed read cleared it.
  Value rates = newRates();
  EXPECT_FALSE(lib().GETTAXRATE(&rates));
  // 20000 / 55 + 1 = 364 ticks; a time-out of 10000 ms would give 182.
  EXPECT_EQ(clock.ticksWaited(), kReadTimeoutTicks);
  EXPECT_EQ(lib().GETPROPERT(4), Value(kResultTimeout));
  EXPECT_TRUE(rates.array()->empty());
}

TEST_F(Wire, RateTablesByteForByte) {
  struct Case {
    Value rates;
    std::string packet;
  } cases[] = {{newRates(), kNewRatePacket}, {oldRates(), kOldRatePacket}};
  open();
  play("\x04", "");
  for (Case& c : cases) {
    printer.received.clear();
    EXPECT_TRUE(lib().SETTAXRATE(c.rates));
    // Status byte 0x04 counts as executed, so the exchange ends with the query and no extended
    // request follows.
    EXPECT_EQ(wire(), test::joined({kErrorModePacket, c.packet, kStatusQuery}));
    EXPECT_EQ(lib().GETPROPERT(4), Value(0));
    EXPECT_EQ(lib().GETPROPERT(5), Value(0));
  }
}

TEST_F(Wire, RefusedCommandReportsThePrintersErrorNumber) {
  ReplyFields f;
  f.error = "21";
  f.rates = {"22.00", "7.00", "0.00", "3.00", "99.99", "99.99", "98.99"};
  // Neither byte has the 0x04 bit: 0x0B sets its neighbours 0x01, 0x02 and 0x08 only, so other
  // bits do not pass for success. The zero byte is built by length, since a "\0" literal would
  // become an empty string.
  for (const std::string& status : {std::string(1, '\0'), std::string("\x0B")}) {
    open();
    play(status, f.reply());
    printer.received.clear();
    EXPECT_FALSE(programNew(lib()));
    EXPECT_EQ(wire(),
              test::joined({kErrorModePacket, kNewRatePacket, kStatusQuery, kExtendedRequest}));
    // The exchange itself worked, so slot 4 stays 0 although SETTAXRATE returned false. The
    // refusal shows in slot 5, with the number from the extended reply.
    EXPECT_EQ(lib().GETPROPERT(4), Value(0));
    EXPECT_EQ(lib().GETPROPERT(5), Value(21));
    EXPECT_EQ(lib().GETPROPERT(11), Value(false));
    // Reading reverses the packet's coding: 99.99 comes back as NIL and 98.99 as "Z".
    EXPECT_EQ(describe(lib().GETPROPERT(12)), "{22, 7, 0, 3, NIL, NIL, \"Z\"}");
    lib().CLOSECONNE();
  }
}

TEST_F(Wire, GettaxrateSendsOnlyTheRequest) {
  open();
  play("", ReplyFields().reply());
  Value rates;
  EXPECT_TRUE(lib().GETTAXRATE(&rates));
  EXPECT_EQ(wire(), kExtendedRequest);
  EXPECT_EQ(describe(rates), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
  EXPECT_EQ(rates, lib().GETPROPERT(12));
}

TEST_F(Wire, NoPortGivesLineFailureAndKeepsTheErrorNumber) {
  // Never opened.
  EXPECT_FALSE(programNew(lib()));
  EXPECT_EQ(lib().GETPROPERT(4), Value(kResultLineFailure));
  // Nil rather than 0: no exchange has set an error number yet.
  EXPECT_TRUE(lib().GETPROPERT(5).isNil());

  // After an exchange that left error number 17, then a close.
  ReplyFields f;
  f.error = "17";
  open();
  play("", f.reply());
  // An error number in the reply does not make the read itself fail; 17 is only kept for slot 5.
  ASSERT_TRUE(lib().GETTAXRATE(nullptr));
  lib().CLOSECONNE();
  printer.received.clear();
  Value rates = newRates();
  EXPECT_FALSE(lib().GETTAXRATE(&rates));
  EXPECT_TRUE(rates.array()->empty());
  EXPECT_FALSE(programNew(lib()));
  EXPECT_EQ(lib().GETPROPERT(4), Value(kResultLineFailure));
  EXPECT_EQ(lib().GETPROPERT(5), Value(17));
  // Cleared after the close, so this covers both calls made on the closed port: neither put a byte
  // on the line.
  EXPECT_EQ(wire(), "");

  // A failed open (COM2 is a missing path) leaves the port closed, with the same outcome.
  EXPECT_FALSE(lib().OPENCONNEC(2));
  EXPECT_LT(lib().LASTCOMERR(), 0);
  EXPECT_FALSE(programNew(lib()));
  EXPECT_EQ(lib().GETPROPERT(4), Value(kResultLineFailure));
  EXPECT_EQ(lib().GETPROPERT(5), Value(17));
}

TEST_F(Wire, SilentPrinterTimesOut) {
  open();
  play("", "");
  EXPECT_FALSE(programNew(lib()));
  EXPECT_EQ(wire(),
            test::joined({kErrorModePacket, kNewRatePacket, kStatusQuery, kExtendedRequest}));
  EXPECT_EQ(lib().GETPROPERT(4), Value(kResultTimeout));
  EXPECT_EQ(lib().GETPROPERT(5), Value(0));  // from the writes before the time-out
  // Two full waits, 2 x 364 = 728 ticks: one for the status byte and, after that timed out, one
  // for the extended reply.
  EXPECT_EQ(clock.ticksWaited(), 2 * kReadTimeoutTicks);
}

// Gives up the wait at its third second, as the operator's Esc would.
struct GiveUpAtThirdSecond final : runtime::WaitObserver {
  // True for the third report only. The clock itself keeps later waits given up until the scope
  // ends, and each case needs a new observer to count from zero.
  bool waiting(std::uint32_t, bool) override { return ++seconds == 3; }
  int seconds = 0;
};

TEST_F(Wire, GivenUpWaitEndsTheExchangeAndSendsNothingMore) {
  ReplyFields f;
  // The first 30 characters lack the closing tail, so the read goes on waiting for more.
  const std::string half = f.reply().substr(0, 30);
  struct Case {
    const char* name;
    std::string status, reply;
    std::function<bool(PrinterLibrary&)> action;
    std::string wire;
  } cases[] = {
      {"silent after the rate packet", "", "", [](PrinterLibrary& l) { return programNew(l); },
       test::joined({kErrorModePacket, kNewRatePacket, kStatusQuery})},
      {"not executed, then a reply that stops", std::string(1, '\0'), half,
       [](PrinterLibrary& l) { return programNew(l); },
       test::joined({kErrorModePacket, kNewRatePacket, kStatusQuery, kExtendedRequest})},
      {"table read that stops", "", half,
       [](PrinterLibrary& l) {
         Value rates;
         // True for a wrong result or for a list that was not emptied, so the one EXPECT_FALSE
         // below checks both.
         return l.GETTAXRATE(&rates) || !rates.array()->empty();
       },
       kExtendedRequest},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(c.status, c.reply);
    printer.received.clear();
    GiveUpAtThirdSecond observer;
    const std::uint32_t start = clock.now();
    {
      runtime::ObservedWaits scope(clock, observer);
      EXPECT_FALSE(c.action(lib()));
      EXPECT_EQ(lib().GETPROPERT(4), Value(kResultGivenUp));
    }
    // 55 x 55 = 3025 ms is the first tick past three seconds; 54 ticks are only 2970 ms.
    EXPECT_EQ(clock.now() - start, 55u);  // three seconds, not the 20 s time-out
    // Unlike a time-out, giving up during the status wait sends no extended request after it, as
    // the first case shows.
    EXPECT_EQ(wire(), c.wire);
    EXPECT_EQ(lib().GETPROPERT(5), Value(0));
  }
  // The next action, after the scope, runs as usual.
  play("\x04", "");
  printer.received.clear();
  EXPECT_TRUE(programNew(lib()));
  EXPECT_EQ(lib().GETPROPERT(4), Value(0));
}

TEST_F(Wire, ALateStatusByteDoesNotAnswerTheNextCommand) {
  open();
  play("", "");
  ASSERT_FALSE(programNew(lib()));
  // The status byte of the first command comes only now, after its time-out.
  ASSERT_TRUE(pty.deliver("\x04"));

  ReplyFields f;
  f.error = "8";
  // This time the printer answers "not executed". Had the late 0x04 been taken for this command's
  // status, SETTAXRATE would return true and slot 5 would not become 8.
  play(std::string(1, '\0'), f.reply());
  EXPECT_FALSE(programNew(lib()));
  EXPECT_EQ(lib().GETPROPERT(11), Value(false));
  EXPECT_EQ(lib().GETPROPERT(4), Value(0));
  EXPECT_EQ(lib().GETPROPERT(5), Value(8));
}

TEST_F(Wire, TheRestOfAnOversizedReplyDoesNotAnswerTheNextRequest) {
  open();
  // 300 bytes: the first 254 are taken as the reply, the rest ends in a tail of its own.
  ReplyFields first;
  first.last = std::string(200, 'x');
  std::string oversized = first.reply();
  // Pads with 'y' just before the two-byte tail. The count is unsigned, so the reply must be
  // shorter than 300 bytes before this or the subtraction wraps.
  oversized.insert(oversized.size() - 2, 300 - oversized.size(), 'y');
  ASSERT_EQ(oversized.size(), 300u);
  play("", oversized);
  ASSERT_TRUE(lib().GETTAXRATE(nullptr));
  // Cut off after 254 bytes, inside the last field.
  const std::string last = lib().GETPROPERT(9).text();
  // Only 'x' and fewer than 200 of them: the cut came before the padding, and the reply still
  // counts as read.
  EXPECT_EQ(last, std::string(last.size(), 'x'));
  EXPECT_LT(last.size(), first.last.size());

  ReplyFields second;
  // Rates that differ from the first reply's, so bytes left over from it would show in the list.
  second.rates = {"1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00"};
  play("", second.reply());
  Value rates;
  EXPECT_TRUE(lib().GETTAXRATE(&rates));
  EXPECT_EQ(describe(rates), "{1, 2, 3, 4, 5, 6, 7}");
}

}  // namespace
}  // namespace printer

namespace printer {
namespace {

TEST_F(Wire, WhateverThePrinterSendsEndsInAResultCode) {
  ReplyFields good;
  const std::string reply = good.reply();
  std::string withZeros = reply;
  withZeros.insert(20, std::string(3, '\0'));
  std::vector<std::string> many = good.list();
  for (int i = 0; i < 14; ++i) many.push_back("9");
  // What ends the read decides the code. Text without a tail runs into the time-out if it is short
  // (100 or 40 bytes), but 400 bytes overrun the 254 that are taken and give a bad reply. A
  // backslash ends the read at once, and its contents are then refused.
  struct Case {
    const char* name;
    std::string reply;
    bool result;
    int slot4;
    std::size_t rates;
  } cases[] = {
      {"garbage without a tail", std::string(100, '?'), false, kResultTimeout, 0},
      {"garbage with a backslash", "abc\\", false, kResultBadReply, 0},
      {"stops half-way", reply.substr(0, 40), false, kResultTimeout, 0},
      {"flood", std::string(400, 'z'), false, kResultBadReply, 0},
      {"zero bytes inside", withZeros, true, kResultOk, 7},
      {"too few fields", test::replyOf({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), false,
       kResultBadReply, 0},
      {"too many fields", test::replyOf(many), true, kResultOk, 7},
      {"empty fields", "\x1BP1#u" + std::string(25, ';') + "\x1B\\", true, kResultOk, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new library for each case, on the same link that lib() opens, so no slot holds a value
    // from the case before.
    PrinterLibrary fresh(stack.link());
    open();
    play("", c.reply);
    // Nothing has been read through `fresh` yet, so this call fetches the table itself: its size
    // follows the reply.
    const Value table = fresh.GETPROPERT(12);
    Value rates;
    EXPECT_EQ(fresh.GETTAXRATE(&rates), c.result);
    EXPECT_EQ(fresh.GETPROPERT(4), Value(c.slot4));
    EXPECT_EQ(fresh.GETPROPERT(12), table);
    EXPECT_EQ(table.array()->size(), c.rates);
    // Slot 14 has all seven entries whenever the reply is accepted, even for the empty fields,
    // where slot 12 holds six.
    EXPECT_EQ(fresh.GETPROPERT(14).array()->size(), c.rates == 0 ? 0u : 7u);
    EXPECT_EQ(rates.array()->size(), c.rates);
    // These three slots do not depend on the reply; they are the same after a good and a bad one.
    EXPECT_EQ(fresh.GETPROPERT(1), Value(1.07));
    EXPECT_EQ(fresh.GETPROPERT(17), Value(7));
    EXPECT_EQ(fresh.GETPROPERT(23), Value(""));
    if (!c.result) {
      EXPECT_TRUE(fresh.GETPROPERT(13).isNil());
    }
    lib().CLOSECONNE();
  }
}

}  // namespace
}  // namespace printer
