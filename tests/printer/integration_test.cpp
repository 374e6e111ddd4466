// The whole library over a pseudo-terminal against the emulated fiscal printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/pty_printer.hpp"
#include "printer/printer_library.hpp"
#include "tests/support/emulated_line.hpp"
#include "tests/support/value_printer.hpp"

namespace printer {
namespace {

using runtime::describe;
using runtime::Value;

Value listOf(std::vector<Value> items) {
  Value list = Value::newArray();
  list.mutableArray() = std::move(items);
  return list;
}

// The application's new set from a list of its own.
bool programNew(PrinterLibrary& lib) {
  // NIL marks a rate not in use and "Z" the exempt one; the printer then holds kNewTable, where 23
  // has become 2300.
  Value rates = listOf({23, 8, 0, 5, Value(), Value(), "Z"});
  return lib.SETTAXRATE(rates);
}

const std::vector<int> kNewTable = {
    2300, 800, 0, 500, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};

// An emulated line with a look into the printer itself, so that a test can check what was really
// stored and not only what the library reports.
struct Bench : test_support::EmulatedLine {
  explicit Bench(runtime::TickClock& clock, emulator::Config config = {})
      : EmulatedLine(clock, {.config = std::move(config)}) {}
  std::vector<int> printerRates() {
    std::vector<int> rates;
    // The table is copied out inside the callback, so nothing refers to the printer's own data
    // afterwards. The printer pointer must have been checked by the test first.
    printer->server().withPrinter([&rates](emulator::FiscalPrinter& p) { rates = p.rates(); });
    return rates;
  }
};

TEST(Integration, ProgramAndReadBackBothTables) {
  runtime::RealTickClock clock;
  Bench bench(clock);
  ASSERT_NE(bench.printer, nullptr);
  ASSERT_TRUE(bench.printer->server().start());
  PrinterLibrary& lib = bench.library();
  ASSERT_TRUE(lib.OPENCONNEC(1));

  // The emulator starts with the 22/7/0/3 table, so the new set goes first: each case then has to
  // change something, and the second also shows the way back.
  struct Case {
    std::vector<Value> rates;
    const char* readBack;
  } cases[] = {
      {{23, 8, 0, 5, Value(), Value(), "Z"}, "{23, 8, 0, 5, NIL, NIL, \"Z\"}"},
      {{22, 7, 0, 3, Value(), Value(), "Z"}, "{22, 7, 0, 3, NIL, NIL, \"Z\"}"},
  };
  for (const Case& c : cases) {
    Value sent = listOf(c.rates);
    EXPECT_TRUE(lib.SETTAXRATE(sent));
    // Slot 4 holds the result of the exchange and slot 5 the printer's own error number; success
    // needs both at 0.
    EXPECT_EQ(lib.GETPROPERT(4), Value(0));
    EXPECT_EQ(lib.GETPROPERT(5), Value(0));
    Value rates;
    EXPECT_TRUE(lib.GETTAXRATE(&rates));
    EXPECT_EQ(describe(rates), c.readBack);
    EXPECT_EQ(rates, lib.GETPROPERT(12));
  }
  EXPECT_TRUE(lib.CLOSECONNE());
}

TEST(Integration, SixRatePrinter) {
  runtime::RealTickClock clock;
  emulator::Config config;
  config.rateCount = 6;
  Bench bench(clock, config);
  ASSERT_NE(bench.printer, nullptr);
  ASSERT_TRUE(bench.printer->server().start());
  ASSERT_TRUE(bench.library().OPENCONNEC(1));
  Value rates;
  EXPECT_TRUE(bench.library().GETTAXRATE(&rates));
  // Only six rates arrive, so the "Z" that a seven-rate printer sends last is absent and the list
  // ends with the two unused ones.
  EXPECT_EQ(describe(rates), "{22, 7, 0, 3, NIL, NIL}");
}

TEST(Integration, RefusedRateChange) {
  runtime::RealTickClock clock;
  emulator::Config config;
  config.faults.refuseRates = 44;
  Bench bench(clock, config);
  ASSERT_NE(bench.printer, nullptr);
  ASSERT_TRUE(bench.printer->server().start());
  ASSERT_TRUE(bench.library().OPENCONNEC(1));
  EXPECT_FALSE(programNew(bench.library()));
  // The exchange itself went well, so slot 4 stays 0; the refusal shows in slot 5 and in the false
  // result, and slot 12 still has the old rates.
  EXPECT_EQ(bench.library().GETPROPERT(4), Value(0));
  EXPECT_EQ(bench.library().GETPROPERT(5), Value(44));
  EXPECT_EQ(describe(bench.library().GETPROPERT(12)), "{22, 7, 0, 3, NIL, NIL, \"Z\"}");
}

// Each fault under the manual clock: what SETTAXRATE and GETTAXRATE report, and that once the
// printer is healthy again the next exchanges see only its own answers.
TEST(Integration, FaultsOnTheManualClock) {
  struct Case {
    const char* name;
    emulator::Faults faults;
    // A code of kResultOk does not mean success: without a status byte in time SETTAXRATE returns
    // false and slot 4 still reads OK. Truncated or short replies harm only GETTAXRATE.
    std::vector<int> setSlot4;  // any of these
    std::vector<int> getSlot4;
    bool setResult;
    bool getResult;
  } cases[] = {
      {"silent", {.silent = true}, {kResultTimeout}, {kResultTimeout}, false, false},
      {"no status byte", {.noStatusByte = true}, {kResultOk}, {kResultOk}, false, true},
      {"late status byte", {.lateStatusByte = true}, {kResultOk}, {kResultOk}, false, true},
      {"truncated replies", {.truncateReplies = true}, {kResultOk}, {kResultTimeout}, true, false},
      {"too few fields", {.fewFields = 12}, {kResultOk}, {kResultBadReply}, true, false},
      {"flood", {.floodBytes = 600}, {kResultOk}, {kResultOk}, true, true},
      {"oversized reply", {.oversizedReply = true}, {kResultOk}, {kResultOk}, true, true},
      // Random bytes for every answer: only the codes are sure.
      {"garbage",
       {.garbage = true},
       {kResultOk, kResultTimeout, kResultBadReply},
       {kResultOk, kResultTimeout, kResultBadReply},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::ManualTickClock clock;
    emulator::Config config;
    config.faults = c.faults;
    Bench bench(clock, config);
    ASSERT_NE(bench.printer, nullptr);
    // Here the server is not started; it moves only when the library waits on the clock, which
    // pumps it with the current tick. The hook has to be in place before OPENCONNEC so that the
    // printer can answer from the first wait on.
    clock.onWait([&bench](std::uint32_t tick) { bench.printer->server().pump(tick); });
    PrinterLibrary& lib = bench.library();
    ASSERT_TRUE(lib.OPENCONNEC(1));
    // This copy shares its array with slot 12, so it follows later refills and serves to check
    // that the slot is never given another array.
    const Value table = lib.GETPROPERT(12);

    const bool set = programNew(lib);
    if (!c.faults.garbage) {
      EXPECT_EQ(set, c.setResult);
    }
    EXPECT_TRUE(lib.GETPROPERT(4).isNumber());
    EXPECT_THAT(c.setSlot4, ::testing::Contains(lib.GETPROPERT(4).number()));
    Value rates;
    const bool get = lib.GETTAXRATE(&rates);
    if (!c.faults.garbage) {
      EXPECT_EQ(get, c.getResult);
    }
    EXPECT_THAT(c.getSlot4, ::testing::Contains(lib.GETPROPERT(4).number()));
    if (get) {
      EXPECT_EQ(rates, table);
    } else {
      // After a failure the caller gets an empty array, not NIL and not the rates of an earlier
      // read.
      EXPECT_TRUE(rates.array()->empty());
    }
    EXPECT_EQ(lib.GETPROPERT(12), table);
    const std::size_t size = table.array()->size();
    // Either no reply has been decoded yet or a whole table has; a partly filled one must not
    // occur, whatever the fault.
    EXPECT_TRUE(size == 0 || size == 7) << size;

    // Healthy again: the answers now are the printer's own, nothing left over from before.
    bench.printer->server().withPrinter([](emulator::FiscalPrinter& p) { p.faults() = {}; });
    // Bytes left from the fault, such as the 600 of the flood, must not be taken for answers to
    // these calls.
    EXPECT_TRUE(programNew(lib));
    EXPECT_TRUE(lib.GETTAXRATE(&rates));
    EXPECT_EQ(describe(rates), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
    // Asks the printer directly, since a stale reply could make the library's view look right.
    EXPECT_EQ(bench.printerRates(), kNewTable);
  }
}

}  // namespace
}  // namespace printer
