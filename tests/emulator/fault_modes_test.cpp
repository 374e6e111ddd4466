/*
 * Switches on the printer's faults one at a time and checks how each one distorts its answers to
 * the same exchange. run() sends an error-mode packet, new rates, a status query and an
 * extended-status request to a new printer and gathers what comes back in Answers. The other tests
 * talk to the printer directly, to check the limit on filler, the repeatability of garbage, the
 * single delivery of late bytes and changing faults on a running printer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/fiscal_printer.hpp"
#include "tests/emulator/wire_bytes.hpp"

namespace {

using emulator::Config;
using emulator::Faults;
using emulator::FiscalPrinter;
using namespace emulator_test;

struct Answers {
  std::string status;   // to the status query after a rate command
  std::string reply;    // to the extended-status request
  std::string later;    // held back for later
  std::string healthy;  // what a printer without faults would have replied
};

Answers run(const Faults& faults) {
  Config config;
  config.faults = faults;
  FiscalPrinter printer(config);
  Answers a;
  printer.receive(kErrorMode + kNewRates);
  a.status = printer.receive(kStatusQuery);
  // Taken after the rate command and just before the real request, so that both replies describe
  // the same state and differ only by the fault. It bypasses receive(), where the faults act.
  a.healthy = printer.extendedStatusReply();
  a.reply = printer.receive(kExtendedStatus);
  // Collected last, because a late byte exists only once the status query has been received.
  a.later = printer.takeLater();
  return a;
}

TEST(FaultModes, EachFaultChangesTheAnswersAsDocumented) {
  struct Case {
    const char* name;
    Faults faults;
    // A fault may touch the status byte, the reply or both, so each case brings its own checks
    // instead of fixed expected strings.
    std::function<void(const Answers&)> check;
  };
  const Case cases[] = {
      {"silent", Faults{.silent = true},
       [](const Answers& a) {
         EXPECT_EQ(a.status, "");
         EXPECT_EQ(a.reply, "");
         EXPECT_EQ(a.later, "");
       }},
      {"no status byte", Faults{.noStatusByte = true},
       [](const Answers& a) {
         EXPECT_EQ(a.status, "");
         // Only the status byte is missing; the longer reply arrives undamaged.
         EXPECT_EQ(a.reply, a.healthy);
       }},
      {"rates kept", Faults{.keepRates = true},
       [](const Answers& a) {
         ASSERT_EQ(a.status.size(), 1u);
         // Bit 0x04 claims success although the table stayed as it was. Error number 0 does not
         // give it away either, so only the rates in the reply reveal that nothing was stored.
         EXPECT_NE(static_cast<unsigned char>(a.status[0]) & 0x04, 0) << "says executed";
         EXPECT_EQ(a.reply, a.healthy);
         const auto fields = replyFields(a.reply);
         ASSERT_EQ(fields.size(), 26u);
         EXPECT_EQ(fields[0], "0") << "no error number";
         EXPECT_EQ(tableFields(fields), kOldTableFields) << "the old table, not the new one sent";
       }},
      {"rates stored, never confirmed", Faults{.unconfirmed = true},
       [](const Answers& a) {
         ASSERT_EQ(a.status.size(), 1u);
         // The mask joins 0x04, executed, with 0x08, error. This is the reverse of the case above:
         // the rates are stored but the status byte says nothing about it.
         EXPECT_EQ(static_cast<unsigned char>(a.status[0]) & 0x0C, 0)
             << "neither executed nor error";
         const auto fields = replyFields(a.reply);
         ASSERT_EQ(fields.size(), 26u);
         EXPECT_EQ(fields[0], "0") << "no error number";
         EXPECT_EQ(tableFields(fields), kNewTableFields) << "the new table, stored";
       }},
      {"truncated reply", Faults{.truncateReplies = true},
       [](const Answers& a) {
         ASSERT_EQ(a.status.size(), 1u);
         ASSERT_FALSE(a.reply.empty());
         EXPECT_LT(a.reply.size(), a.healthy.size());
         // What arrives is a true beginning of the healthy reply, cut before the backslash that
         // closes it.
         EXPECT_EQ(a.healthy.substr(0, a.reply.size()), a.reply);
         EXPECT_EQ(a.reply.find('\\'), std::string::npos) << "no tail";
       }},
      {"garbage", Faults{.garbage = true},
       [](const Answers& a) {
         EXPECT_EQ(a.status.size(), 1u);
         // Lengths stay right and contents do not, so counting bytes cannot detect this fault.
         EXPECT_EQ(a.reply.size(), a.healthy.size());
         EXPECT_NE(a.reply, a.healthy);
       }},
      {"too few fields", Faults{.fewFields = 12},
       [](const Answers& a) {
         EXPECT_EQ(replyFields(a.reply).size(), 12u);
         // The packet is closed properly, so it looks complete until its fields are counted. Apart
         // from those two closing bytes it matches the start of the healthy reply.
         EXPECT_EQ(a.reply.substr(a.reply.size() - 2), "\x1B\\");
         EXPECT_EQ(a.healthy.substr(0, a.reply.size() - 2), a.reply.substr(0, a.reply.size() - 2));
       }},
      {"flood", Faults{.floodBytes = 100000},
       [](const Answers& a) {
         // Filler follows each answer: one status byte plus 100000, and later the whole reply plus
         // another 100000.
         ASSERT_EQ(a.status.size(), 1u + 100000u);
         ASSERT_EQ(a.reply.size(), a.healthy.size() + 100000u);
         EXPECT_EQ(a.reply.substr(0, a.healthy.size()), a.healthy);
         const std::string flood = a.reply.substr(a.healthy.size());
         // The length 4 covers ESC, backslash, byte 0x05 and the semicolon. Without them the
         // filler cannot be taken for a packet's head, its end or another field.
         EXPECT_EQ(flood.find_first_of(std::string("\x1B\\\x05;", 4)), std::string::npos);
       }},
      {"late status byte", Faults{.lateStatusByte = true},
       [](const Answers& a) {
         EXPECT_EQ(a.status, "");
         EXPECT_EQ(a.reply, a.healthy);
         ASSERT_EQ(a.later.size(), 1u);
         // The held byte is the normal answer with the executed bit set; only its delivery is
         // delayed.
         EXPECT_NE(static_cast<unsigned char>(a.later[0]) & 0x04, 0);
       }},
      {"oversized reply", Faults{.oversizedReply = true},
       [](const Answers& a) {
         EXPECT_GT(a.reply.size(), 254u);
         EXPECT_EQ(a.reply.substr(0, 5), "\x1BP1#u");
         EXPECT_EQ(a.reply.substr(a.reply.size() - 2), "\x1B\\");
         // The packet is well formed and has all 26 fields, but its closing backslash lies beyond
         // byte 254, so a reader that stops there does not see the end.
         EXPECT_EQ(a.reply.find('\\'), a.reply.size() - 1) << "no tail within 254 bytes";
         EXPECT_EQ(replyFields(a.reply).size(), 26u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(run(c.faults));
  }
}

// A line server with little room left takes whole answers but only as much filler as fits.
TEST(FaultModes, FloodFillsOnlyTheRoomGiven) {
  Config config;
  config.faults.floodBytes = 1000;
  FiscalPrinter printer(config);
  // The first answer takes 1 of the 10 bytes and its filler the other 9. The second answer is
  // still sent whole, although no room is left, and gets no filler: 1 + 9 + 1 = 11.
  const std::string two = printer.receive(kStatusQuery + kStatusQuery, 10);
  ASSERT_EQ(two.size(), 11u) << "both answers whole, filler only up to the room";
  EXPECT_EQ(two.substr(1, 9), "012345678");
  EXPECT_EQ(two[10], two[0]);
  // The reply is longer than the 5 bytes of room, so it arrives complete and without filler.
  EXPECT_EQ(printer.receive(kExtendedStatus, 5), printer.extendedStatusReply());
  // Without a limit the filler is back in full: 1 + 1000.
  EXPECT_EQ(printer.receive(kStatusQuery).size(), 1001u);
}

TEST(FaultModes, GarbageDependsOnTheSeedAlone) {
  // Two separate printers with equal seeds must produce the same garbage, so that a failure can be
  // repeated.
  const Answers a = run(Faults{.garbage = true, .seed = 7});
  const Answers b = run(Faults{.garbage = true, .seed = 7});
  const Answers c = run(Faults{.garbage = true, .seed = 8});
  EXPECT_EQ(a.reply, b.reply);
  EXPECT_NE(a.reply, c.reply);
}

TEST(FaultModes, LateBytesAreHandedOutOnce) {
  Config config;
  config.faults.lateStatusByte = true;
  FiscalPrinter printer(config);
  printer.receive(kStatusQuery);
  // Taking the late bytes empties the store, which the second call confirms.
  EXPECT_EQ(printer.takeLater().size(), 1u);
  EXPECT_EQ(printer.takeLater(), "");
}

TEST(FaultModes, FaultsCanBeSwitchedWhileRunning) {
  FiscalPrinter printer;
  // faults() gives access to the live settings, so the change affects the very next packet. A
  // number other than 0 refuses rates and becomes the error number.
  printer.faults().refuseRates = 5;
  printer.receive(kErrorMode + kNewRates);
  EXPECT_EQ(printer.errorNumber(), 5);
  printer.faults().refuseRates = 0;
  printer.receive(kErrorMode + kNewRates);
  EXPECT_EQ(printer.errorNumber(), 0);
  // Rates are kept in hundredths of a percent, so 23.00 is 2300.
  EXPECT_EQ(printer.rates()[0], 2300);
}

}  // namespace
