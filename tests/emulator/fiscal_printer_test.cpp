/*
 * Feeds raw packets to the emulated fiscal printer and checks its rate table, error number, log
 * and answers. Rate and error-mode packets get no reply of their own, so their outcome is read
 * afterwards with a status query, which returns one byte of flags, or an extended-status request,
 * which returns a packet of fields. The printer keeps its parser state between calls to receive(),
 * so a packet may arrive in pieces and one call may hold several.
 */
#include "emulator/fiscal_printer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/emulator/wire_bytes.hpp"

namespace {

using emulator::Config;
using emulator::FiscalPrinter;
using emulator::kRateExempt;
using emulator::kRateNotInUse;
using namespace emulator_test;

// An answer that is empty or longer than one byte counts as not executed. A test that expects
// false therefore also has to check the length if it wants to be sure that a status byte came.
bool executedBit(const std::string& answer) {
  return answer.size() == 1 && (static_cast<unsigned char>(answer[0]) & 0x04) != 0;
}

TEST(FiscalPrinter, ProgramsTheNewAndTheOldTableFromTheLibrarysExactBytes) {
  FiscalPrinter printer;
  EXPECT_EQ(printer.rates(), kOldTable);

  EXPECT_EQ(printer.receive(kErrorMode), "");
  EXPECT_EQ(printer.errorMode(), 1);
  EXPECT_EQ(printer.receive(kNewRates), "");
  const std::string status = printer.receive(kStatusQuery);
  EXPECT_TRUE(executedBit(status));
  EXPECT_EQ(printer.rates(), kNewTable);
  EXPECT_EQ(printer.errorNumber(), 0);

  // Both packets go in one call here, unlike the first exchange, and must have the same effect.
  EXPECT_EQ(printer.receive(kErrorMode + kOldRates), "");
  EXPECT_TRUE(executedBit(printer.receive(kStatusQuery)));
  EXPECT_EQ(printer.rates(), kOldTable);

  // The log is kept by packet and not by call, so the joined call above appears as two entries.
  const std::vector<std::string> log{kErrorMode, kNewRates, kStatusQuery,
                                     kErrorMode, kOldRates, kStatusQuery};
  EXPECT_EQ(printer.received(), log);
}

TEST(FiscalPrinter, KeepsOnlyTheLatestOfItsHistory) {
  FiscalPrinter printer;
  // Ten more queries than the log can hold, then one request: the count reaches kHistory + 11,
  // while the log has dropped its eleven oldest entries.
  for (std::size_t i = 0; i < emulator::kHistory + 10; ++i) printer.receive(kStatusQuery);
  printer.receive(kExtendedStatus);
  const std::vector<std::string> log = printer.received();
  ASSERT_EQ(log.size(), emulator::kHistory);
  EXPECT_EQ(log.front(), kStatusQuery);
  EXPECT_EQ(log.back(), kExtendedStatus);
  EXPECT_EQ(printer.receivedCount(), emulator::kHistory + 11);
}

TEST(FiscalPrinter, ParsesTheStreamHoweverItIsSplit) {
  const std::string stream = kErrorMode + kNewRates + kStatusQuery + kExtendedStatus;
  FiscalPrinter whole;
  const std::string expected = whole.receive(stream);
  // Guards the comparison below, which would also succeed if the printer answered nothing at all.
  ASSERT_FALSE(expected.empty());
  // Chunks of one byte split every escape sequence, and the larger sizes cut at other places.
  // Answers are joined in order, since they may come out of any of the calls.
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{40}}) {
    FiscalPrinter printer;
    std::string answer;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
      answer += printer.receive(std::string_view(stream).substr(i, chunk));
    }
    EXPECT_EQ(answer, expected) << "chunks of " << chunk;
    EXPECT_EQ(printer.rates(), kNewTable) << "chunks of " << chunk;
  }
}

TEST(FiscalPrinter, ExtendedStatusReplyHasTheLayoutOfItsRateCount) {
  struct Case {
    int rateCount;
    // Nine leading fields, the rates, nine numbers and the closing text make 19 plus the rate
    // count: 26 for seven rates, 25 for six.
    std::size_t fields;
    std::vector<std::string> rates;
  };
  const Case cases[] = {
      {7, 26, kOldTableFields},
      {6, 25, {"22.00", "7.00", "0.00", "3.00", "99.99", "99.99"}},
  };
  for (const Case& c : cases) {
    Config config;
    config.rateCount = c.rateCount;
    // The year is sent as two digits and month and day are padded, so 2003, 5, 9 becomes 03, 05,
    // 09.
    config.date = {2003, 5, 9};
    config.serialNumber = "QX1234";
    FiscalPrinter printer(config);
    const std::string reply = printer.receive(kExtendedStatus);
    SCOPED_TRACE(c.rateCount);
    ASSERT_GE(reply.size(), 7u);
    EXPECT_EQ(reply.substr(0, 5), "\x1BP1#u");
    EXPECT_EQ(reply.substr(reply.size() - 2), "\x1B\\");
    // A normal reply stays within 254 bytes, its closing backslash included.
    EXPECT_LE(reply.size(), 254u);
    EXPECT_EQ(reply.find('\\'), reply.size() - 1) << "a backslash inside would end the read";

    const std::vector<std::string> f = replyFields(reply);
    ASSERT_EQ(f.size(), c.fields);
    EXPECT_EQ(f[0], "0");  // error number
    EXPECT_EQ(f[6], "03");
    EXPECT_EQ(f[7], "05");
    EXPECT_EQ(f[8], "09");
    const std::size_t n = c.rates.size();
    // The rates start at index 9 with either layout; the fields after them move with the rate
    // count.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 9, f.begin() + 9 + static_cast<long>(n)),
              c.rates);
    // After the rates: one counter, seven totals, one more number, then the text field.
    for (std::size_t i = 9 + n; i < 9 + n + 9; ++i) {
      EXPECT_FALSE(f[i].empty()) << "field " << i + 1;
      EXPECT_EQ(f[i].find_first_not_of("0123456789."), std::string::npos) << "field " << i + 1;
    }
    EXPECT_EQ(f.back(), "QX1234");
  }
}

TEST(FiscalPrinter, ReportsTheTableItWasGiven) {
  FiscalPrinter printer;
  printer.receive(kErrorMode + kNewRates);
  const std::vector<std::string> f = replyFields(printer.receive(kExtendedStatus));
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(tableFields(f), kNewTableFields);
}

// Each case makes one mistake and expects the same course: no reply, error bit set, the number
// kept for later reading and the old table intact.
TEST(FiscalPrinter, RejectsBadCommandsWithAnErrorNumberAndKeepsTheTable) {
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  };
  // The first packet is written out by hand because its checksum has to be wrong. In the others
  // the second argument of packet() says whether a checksum is added, so a faulty field is not
  // rejected for its checksum instead.
  const Case cases[] = {
      {"wrong checksum", "\x1BP7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/A1\x1B\\",
       emulator::kErrorChecksum},
      {"no checksum", packet("7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/", false),
       emulator::kErrorChecksum},
      {"unknown command", packet("1#z", true), emulator::kErrorUnknownCommand},
      {"malformed rate", packet("7$p23.0x/8.00/0.00/5.00/99.99/99.99/98.99/", true),
       emulator::kErrorBadField},
      {"rate above 99.99", packet("7$p123.00/8.00/0.00/5.00/99.99/99.99/98.99/", true),
       emulator::kErrorBadField},
      {"fewer fields than the count", packet("7$p23.00/8.00/", true), emulator::kErrorBadField},
      {"field not closed", packet("1$p23.00", true), emulator::kErrorBadField},
      {"error mode without a number", packet("#e", true), emulator::kErrorBadField},
  };
  for (const Case& c : cases) {
    FiscalPrinter printer;
    EXPECT_EQ(printer.receive(c.bytes), "") << c.what;
    const std::string status = printer.receive(kStatusQuery);
    EXPECT_FALSE(executedBit(status)) << c.what;
    // Needed before the byte is read, since executedBit() would also be false for an empty answer.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(static_cast<unsigned char>(status[0]) & 0x08, 0) << c.what;
    EXPECT_EQ(printer.errorNumber(), c.error) << c.what;
    EXPECT_EQ(printer.rates(), kOldTable) << c.what;
    const std::vector<std::string> f = replyFields(printer.receive(kExtendedStatus));
    ASSERT_FALSE(f.empty());
    // The error number outlasts the status query and appears again as the first field.
    EXPECT_EQ(f[0], std::to_string(c.error)) << c.what;

    // The next good command clears the error.
    printer.receive(kErrorMode + kNewRates);
    EXPECT_TRUE(executedBit(printer.receive(kStatusQuery))) << c.what;
    EXPECT_EQ(printer.errorNumber(), 0) << c.what;
  }
}

// The checksum may be left out for the extended-status request and for error mode. Rate packets
// are stricter: without one they are rejected with kErrorChecksum.
TEST(FiscalPrinter, AcceptsPacketsWithAndWithoutTheOptionalChecksum) {
  const std::string cases[] = {packet("#u", true), packet("#u", false)};
  for (const std::string& request : cases) {
    FiscalPrinter printer;
    EXPECT_EQ(replyFields(printer.receive(request)).size(), 26u);
  }
  FiscalPrinter printer;
  printer.receive(packet("3#e", false));
  EXPECT_EQ(printer.errorMode(), 3);
  EXPECT_TRUE(executedBit(printer.receive(kStatusQuery)));
}

TEST(FiscalPrinter, ShorterTableLeavesTheRestNotInUseAndSixRatesTakeTheFirstSix) {
  FiscalPrinter printer;
  // The count 2 matches two fields. A rate without decimals is accepted, so 5 becomes 500, and the
  // five rates that were not sent are marked as not in use instead of keeping their old values.
  printer.receive(packet("2$p10.50/5/", true));
  EXPECT_TRUE(executedBit(printer.receive(kStatusQuery)));
  EXPECT_EQ(printer.rates(), (std::vector<int>{1050, 500, kRateNotInUse, kRateNotInUse,
                                               kRateNotInUse, kRateNotInUse, kRateNotInUse}));

  Config six;
  six.rateCount = 6;
  FiscalPrinter sixRates(six);
  // This packet carries seven rates for a printer with six. The seventh is dropped without an
  // error, and the 0 in third place remains a real rate of zero, distinct from a rate not in use.
  sixRates.receive(kErrorMode + kNewRates);
  EXPECT_TRUE(executedBit(sixRates.receive(kStatusQuery)));
  EXPECT_EQ(sixRates.rates(), (std::vector<int>{2300, 800, 0, 500, kRateNotInUse, kRateNotInUse}));
}

TEST(FiscalPrinter, RefusesARateChangeWhileADailyReportIsDue) {
  Config config;
  // The number serves as switch and as error number: 37 must come back from errorNumber() and in
  // the first field.
  config.faults.refuseRates = 37;
  FiscalPrinter printer(config);
  printer.receive(kErrorMode + kNewRates);
  EXPECT_FALSE(executedBit(printer.receive(kStatusQuery)));
  EXPECT_EQ(printer.errorNumber(), 37);
  EXPECT_EQ(printer.rates(), kOldTable);
  const std::vector<std::string> f = replyFields(printer.receive(kExtendedStatus));
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(f[0], "37");
  EXPECT_EQ(f[3], "1");  // the report that is due
  EXPECT_EQ(f[9], "22.00");
}

TEST(FiscalPrinter, StrayBytesAndBrokenPacketsDoNotDerailTheParser) {
  FiscalPrinter printer;
  // Noise, an ESC that opens nothing, a packet cut off by a new head, then the real exchange.
  const std::string noise = std::string("xyz\x1BQ") + "\x1BP7$p23.0" + kErrorMode + kNewRates;
  // An unfinished packet is given up as soon as a new head arrives. If its bytes were kept, they
  // would run into the error-mode packet and spoil it.
  EXPECT_EQ(printer.receive(noise), "");
  EXPECT_TRUE(executedBit(printer.receive(kStatusQuery)));
  EXPECT_EQ(printer.rates(), kNewTable);

  // A runaway packet is dropped as an error, and the printer listens again afterwards.
  EXPECT_EQ(printer.receive("\x1BP" + std::string(2000, 'a')), "");
  // The 2000 bytes were never closed by a tail, yet the query after them is no longer swallowed as
  // packet content.
  EXPECT_FALSE(executedBit(printer.receive(kStatusQuery)));
  EXPECT_EQ(replyFields(printer.receive(kExtendedStatus)).size(), 26u);
}

}  // namespace
