/*
 * Tests the layers of a command exchange: SEND and READ, which turn serial results into slots 4
 * and 5, and BUILDANDSE, which chains an error-mode packet, the command packet, a status query
 * and, when the command was not executed, an extended-status request. FakeSerial supplies write
 * results, input bytes and answers, and records the calls. The tests compare those calls in order,
 * since the sequence on the line is part of the behaviour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/packet.hpp"
#include "printer/printer_library.hpp"
#include "replies.hpp"
#include "tests/support/fake_serial.hpp"

namespace printer {
namespace {

using runtime::describe;
using runtime::Value;
using test::kErrorModePacket;
using test::kExtendedRequest;
using test::kStatusQuery;
using test::ReplyFields;
using test_support::FakeSerial;
using Names = std::vector<std::string>;

// Gives slot 5 a value of its own (the printer's error number 7) through an exchange.
void primeErrorNumber(PrinterLibrary& lib, FakeSerial& serial) {
  ReplyFields f;
  f.error = "7";
  serial.answer = test::printerAnswers("", f.reply());
  ASSERT_TRUE(lib.REFRESHEX());
  ASSERT_EQ(lib.GETPROPERT(5), Value(7));
  // Clearing the record leaves the tests with their own calls alone, and dropping the answer keeps
  // later writes from producing input.
  serial.calls.clear();
  serial.answer = nullptr;
}

// -10 becomes -3 in slot 4 and the other failures listed become -2. Slot 5 is cleared by a
// successful write; after a failure it keeps the 7 put there beforehand.
TEST(SEND, SerialResultsIntoSlotsFourAndFive) {
  struct Case {
    int serialResult;
    bool result;
    int slot4;
    Value slot5;
  } cases[] = {
      {0, true, 0, 0},    {-10, false, -3, 7},  {-1, false, -2, 7},
      {-2, false, -2, 7}, {-100, false, -2, 7}, {-4, false, -2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serialResult);
    FakeSerial serial;
    PrinterLibrary lib(serial);
    primeErrorNumber(lib, serial);
    serial.writeResults = {c.serialResult};
    EXPECT_EQ(lib.SEND(std::string("a\0b", 3)), c.result);
    EXPECT_EQ(lib.GETPROPERT(4), Value(c.slot4));
    EXPECT_EQ(lib.GETPROPERT(5), c.slot5);
    // Written unchanged, zero byte and all.
    EXPECT_EQ(serial.written(), Names{std::string("a\0b", 3)});
  }
}

// Reading ends at the stop character, which is kept in the reply, or once the length is reached. A
// zero byte counts towards the length but is not stored: "a", zero, "b" with length 3 gives "ab"
// and leaves the backslash unread. After a time-out the bytes received so far are still handed
// over.
TEST(READ, RepliesAndTheirLimits) {
  const std::string bytes254 = std::string(253, 'r') + "s";
  struct Case {
    const char* name;
    std::string input;
    Value length;
    int dryRead;
    bool result;
    std::string reply;
    int slot4;
    std::string leftOver;
  } cases[] = {
      {"tail", "\x1BP#uA;B\x1B\\", 254, -10, true, "\x1BP#uA;B\x1B\\", 0, ""},
      {"early backslash", "ab\\cd\x1B\\", 254, -10, true, "ab\\", 0, "cd\x1B\\"},
      {"254 without a tail", bytes254 + "more", 254, -10, true, bytes254, 0, "more"},
      {"length reached", "abcdef", 3, -10, true, "abc", 0, "def"},
      {"zero byte counts", std::string("a\0b\\", 4), 3, -10, true, "ab", 0, "\\"},
      {"time-out on the third byte", "ab", 254, -10, false, "ab", -3, ""},
      {"store failure", "", 254, -100, false, "", -2, ""},
      {"no port", "", 254, -2, false, "", -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerial serial;
    PrinterLibrary lib(serial);
    primeErrorNumber(lib, serial);
    serial.input = c.input;
    serial.dryReadResult = c.dryRead;
    // The old text shows that a failed read overwrites the reply too, with an empty text when
    // nothing came.
    Value reply = "old";
    EXPECT_EQ(lib.READ(reply, c.length, "\\"), c.result);
    EXPECT_EQ(reply, Value(c.reply));
    EXPECT_EQ(lib.GETPROPERT(4), Value(c.slot4));
    EXPECT_EQ(lib.GETPROPERT(5), c.result ? Value(0) : Value(7));
    // Nothing beyond the stop character is taken.
    EXPECT_EQ(serial.input, c.leftOver);
    for (const auto& call : serial.calls) {
      ASSERT_EQ(call.name, "CPREADSTR");
      // Asking for one byte at a time is what leaves the input after the stop character in place;
      // a larger read could take bytes that belong to the next reply.
      EXPECT_EQ(call.args.at(1), Value(1));  // one byte per call
    }
  }
}

// A length that is not a positive number is refused with -8 before the port is touched. Unlike a
// read that fails on the line, this leaves the reply as it was, and the text "10" is not taken as
// a number.
TEST(READ, NoLengthNoRead) {
  for (const Value& length : {Value(0), Value(-1), Value(-0.5), Value("10"), Value()}) {
    SCOPED_TRACE(describe(length));
    FakeSerial serial;
    PrinterLibrary lib(serial);
    serial.input = "abc\\";
    Value reply = "untouched";
    EXPECT_FALSE(lib.READ(reply, length, "\\"));
    EXPECT_EQ(reply, Value("untouched"));
    EXPECT_EQ(lib.GETPROPERT(4), Value(-8));
    EXPECT_TRUE(lib.GETPROPERT(5).isNil());
    EXPECT_EQ(serial.names(), Names{});
  }
}

// The mode is written in plain decimal before "#e", so 12 gives "12#e". The packet carries a
// checksum, and no status query follows it.
TEST(SETERRORMO, ModeOnePacket) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  EXPECT_TRUE(lib.SETERRORMO(1));
  EXPECT_TRUE(lib.SETERRORMO(12));
  EXPECT_EQ(serial.written(), (Names{kErrorModePacket, BUILDPACKE("12#e", true)}));
}

// With the three flags false there is no error-mode packet, no checksum and no status query, so
// the result is simply whether the one write succeeded. Old input is discarded even so.
TEST(BUILDANDSE, AllFlagsFalseWritesOnePacket) {
  for (int writeResult : {0, -10, -2}) {
    FakeSerial serial;
    PrinterLibrary lib(serial);
    serial.writeResults = {writeResult};
    EXPECT_EQ(lib.BUILDANDSE("9#x", false, false, false), writeResult == 0);
    EXPECT_EQ(serial.names(), (Names{"discardInput", "CPWRITESTR"}));
    EXPECT_EQ(serial.written(), Names{BUILDPACKE("9#x", false)});
  }
}

// The answer 0x04 has bit 2 set, which means executed, so the exchange ends at the status query
// without an extended-status request.
TEST(BUILDANDSE, DefaultsSendErrorModeNoChecksumAndAskForStatus) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  serial.answer = test::printerAnswers("\x04", "");
  EXPECT_TRUE(lib.BUILDANDSE("9#x"));
  EXPECT_EQ(serial.written(), (Names{kErrorModePacket, BUILDPACKE("9#x", false), kStatusQuery}));
  EXPECT_EQ(lib.GETPROPERT(4), Value(0));
  EXPECT_EQ(lib.GETPROPERT(5), Value(0));
}

// A zero status byte has bit 2 clear, so the extended status is fetched. Slot 4 shows 0 because
// that last exchange went well; the failed command shows in the false result, the 33 in slot 5 and
// the false in slot 11.
TEST(BUILDANDSE, NotExecutedFetchesTheExtendedStatus) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  ReplyFields f;
  f.error = "33";
  serial.answer = test::printerAnswers(std::string(1, '\0'), f.reply());
  EXPECT_FALSE(lib.BUILDANDSE("9#x", true));
  EXPECT_EQ(serial.written(),
            (Names{kErrorModePacket, BUILDPACKE("9#x", true), kStatusQuery, kExtendedRequest}));
  EXPECT_EQ(lib.GETPROPERT(4), Value(0));
  EXPECT_EQ(lib.GETPROPERT(5), Value(33));
  EXPECT_EQ(lib.GETPROPERT(11), Value(false));
}

// The program's wait observers word the wait for the status byte that follows a command (the
// printer may be asking its operator); every other exchange is not that wait.
TEST(BUILDANDSE, OnlyTheStatusQueryAfterTheCommandAwaitsTheCommandsStatus) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  ReplyFields f;
  f.error = "40";
  const auto printer = test::printerAnswers(std::string(1, '\0'), f.reply());
  std::vector<std::pair<std::string, bool>> seen;
  serial.answer = [&](const std::string& request) {
    // The flag is sampled as the request is written, so it must already be set when the status
    // query goes out and be cleared again before the extended-status request.
    seen.emplace_back(request, lib.awaitingCommandStatus());
    return printer(request);
  };
  EXPECT_FALSE(lib.BUILDANDSE("9#x", true));
  EXPECT_TRUE(lib.REFRESH());  // a status query of its own
  EXPECT_FALSE(lib.awaitingCommandStatus());
  const std::vector<std::pair<std::string, bool>> expected = {{kErrorModePacket, false},
                                                              {BUILDPACKE("9#x", true), false},
                                                              {kStatusQuery, true},
                                                              {kExtendedRequest, false},
                                                              {kStatusQuery, false}};
  EXPECT_EQ(seen, expected);
}

// Without the first discard the "s" of "stale" would be read as the status byte. Nothing is
// discarded between the command and its status query; the second discardInput belongs to the
// extended-status request, which starts an exchange of its own.
TEST(BUILDANDSE, InputIsDiscardedOnlyBeforeTheFirstWrite) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  ReplyFields f;
  const std::string reply = f.reply();
  serial.answer = test::printerAnswers("\x08", reply);
  serial.input = "stale";
  EXPECT_FALSE(lib.BUILDANDSE("9#x", true, true));
  Names expected = {"discardInput", "CPWRITESTR",   "CPWRITESTR", "CPWRITESTR",
                    "CPREADSTR",    "discardInput", "CPWRITESTR"};
  // The reply is read one byte per call, so it adds as many CPREADSTR entries as it has bytes.
  expected.insert(expected.end(), reply.size(), "CPREADSTR");
  EXPECT_EQ(serial.names(), expected);
  EXPECT_EQ(lib.GETPROPERT(4), Value(0));
  EXPECT_EQ(describe(lib.GETPROPERT(12)), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
}

// Write results are used up in order, one per write, and writes after the last one succeed: {0,
// -10} lets the error-mode packet through, fails the command and lets the status query through.
// Slot 4 reflects the last exchange, so an earlier failure is no longer visible there once a later
// step succeeds.
TEST(BUILDANDSE, FailuresAlongTheWay) {
  struct Case {
    const char* name;
    std::deque<int> writeResults;
    std::string status;
    Names written;
    bool replyComes;
    bool result;
    int slot4;
  } cases[] = {
      // The error-mode packet fails: no command packet, but the status query follows.
      {"error mode refused", {-2}, "\x04", {kErrorModePacket, kStatusQuery}, true, true, 0},
      // The command packet fails: the status query still decides.
      {"command fails", {0, -10}, "\x04", {kErrorModePacket, "P", kStatusQuery}, true, true, 0},
      // The status query cannot be written: the extended status reports.
      {"query not written",
       {0, 0, -2},
       "",
       {kErrorModePacket, "P", kStatusQuery, kExtendedRequest},
       true,
       false,
       0},
      // No status byte and no reply: the read time-out is what is left in slot 4.
      {"silent", {}, "", {kErrorModePacket, "P", kStatusQuery, kExtendedRequest}, false, false, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerial serial;
    PrinterLibrary lib(serial);
    ReplyFields f;
    f.error = "5";
    serial.answer = test::printerAnswers(c.status, c.replyComes ? f.reply() : "");
    serial.writeResults = c.writeResults;
    EXPECT_EQ(lib.BUILDANDSE("P#p", false), c.result);
    Names written = c.written;
    // "P" in the table marks the place of the command packet, which is built here without a
    // checksum to match the false passed to BUILDANDSE.
    for (auto& w : written)
      if (w == "P") w = BUILDPACKE("P#p", false);
    EXPECT_EQ(serial.written(), written);
    EXPECT_EQ(lib.GETPROPERT(4), Value(c.slot4));
  }
}

}  // namespace
}  // namespace printer
