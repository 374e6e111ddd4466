/*
 * Checks a PrinterLibrary outside its exchanges: the 23-slot status vector right after
 * construction, property reads at and past its edges, the close made on destruction, the time-out
 * setter and the argument lists for opening a port. All but one of the tests inject a FakeSerial,
 * which records calls by name and arguments, and compare that record with what is expected. The
 * fake has to be declared before the library, because the library's destructor still calls into
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "printer/printer_library.hpp"
#include "printer/serial_link.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "tests/support/fake_serial.hpp"

namespace printer {
namespace {

using runtime::describe;
using runtime::Value;
using test_support::FakeSerial;

TEST(LibraryState, InitialisationLeavesExactlyThisState) {
  FakeSerial serial;
  serial.version = "SERIAL MODULE 9.9 [build]";
  const PrinterLibrary lib(serial);

  const Value& vector = lib.OFPSTATUS();
  ASSERT_TRUE(vector.isArray());
  ASSERT_EQ(vector.array()->size(), 23u);
  const std::vector<Value>& s = *vector.array();
  // Slots are numbered from 1 and the C++ vector from 0, so slot n is s[n - 1]; s[11] is slot 12.
  // The checks below cover 3 + 12 + 2 + 1 + 5 = 23 slots, so a slot that gets a new initial value
  // fails here.
  EXPECT_EQ(s[0], Value(1.07));
  EXPECT_EQ(s[1], Value("SERIAL MODULE 9.9 [build]"));
  EXPECT_EQ(s[2], Value("MODEL-A,MODEL-B,MODEL-C"));
  for (int n : {4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16, 18})
    EXPECT_TRUE(s[static_cast<std::size_t>(n - 1)].isNil()) << "slot " << n;
  ASSERT_TRUE(s[11].isArray());
  ASSERT_TRUE(s[13].isArray());
  EXPECT_TRUE(s[11].array()->empty());
  EXPECT_TRUE(s[13].array()->empty());
  // Two separate arrays are required: with a shared one, filling the rate table in slot 12 would
  // also change slot 14.
  EXPECT_NE(s[11].array(), s[13].array());
  EXPECT_EQ(s[16], Value(7));
  for (int n = 19; n <= 23; ++n) EXPECT_EQ(s[static_cast<std::size_t>(n - 1)], Value("")) << n;

  EXPECT_FALSE(lib.OLDPROTOCO());
  EXPECT_EQ(lib.NCURRCPITE(), 1);
  EXPECT_EQ(lib.LASTCOMERR(), 0);
  // No port opened and nothing sent.
  EXPECT_EQ(serial.names(), std::vector<std::string>{});
}

TEST(LibraryState, SlotTwoNamesTheSerialModuleItsVersionAndItsBuild) {
  runtime::ManualTickClock clock;
  serial::SerialModule module(clock);
  SerialModuleLink link(module);
  const PrinterLibrary lib(link);
  const Value id = lib.GETPROPERT(2);
  ASSERT_TRUE(id.isText());
  // The build's date and time as the build stamps them: "2026-12-20 09:53 UTC".
  EXPECT_TRUE(
      std::regex_match(id.text(), std::regex(R"(TAKSOR serial module 1\.07, taksor )"
                                             R"([0-9.]+ \[\d{4}-\d\d-\d\d \d\d:\d\d UTC\])")))
      << id.text();
}

// A fractional number is cut to its whole part, so 3.9 reads slot 3 and 0.5 becomes 0, which is
// outside the vector. Text and booleans are not converted: "4" and true give nil. NaN, infinity
// and 1e300 have no int value, so the range has to be checked before a conversion to an integer.
TEST(LibraryState, GetPropertReadsOnlyInsideTheVector) {
  FakeSerial serial;
  const PrinterLibrary lib(serial);
  struct Case {
    Value property;
    Value expected;
  } cases[] = {
      {1, 1.07},
      {3, "MODEL-A,MODEL-B,MODEL-C"},
      {17, 7},
      {19, ""},
      {23, ""},
      {4, Value()},
      {5, Value()},
      {3.9, "MODEL-A,MODEL-B,MODEL-C"},
      {0, Value()},
      {0.5, Value()},
      {-1, Value()},
      {24, Value()},
      {1e300, Value()},
      {-1e300, Value()},
      {std::numeric_limits<double>::quiet_NaN(), Value()},
      {std::numeric_limits<double>::infinity(), Value()},
      {"4", Value()},
      {Value(), Value()},
      {true, Value()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lib.GETPROPERT(c.property), c.expected) << describe(c.property);
  // Array slots come back as the arrays themselves.
  EXPECT_EQ(lib.GETPROPERT(12), (*lib.OFPSTATUS().array())[11]);
  EXPECT_EQ(lib.GETPROPERT(14), (*lib.OFPSTATUS().array())[13]);
  // Both arrays are empty here, so this inequality also shows that Value compares arrays by
  // identity and not by content.
  EXPECT_NE(lib.GETPROPERT(12), lib.GETPROPERT(14));
}

TEST(LibraryState, ExitProcedureClosesThePortEveryTime) {
  FakeSerial serial;
  {
    // The inner scope makes the destructor run before the record is checked. CLOSECONNE accounts
    // for the first CPCLOSE and the destructor for the second, which is sent although the port was
    // closed already.
    PrinterLibrary lib(serial);
    EXPECT_TRUE(lib.CLOSECONNE());
  }
  EXPECT_EQ(serial.names(), (std::vector<std::string>{"CPCLOSE", "CPCLOSE"}));
}

TEST(LibraryState, SetTimeoutPassesTheNumberAndGivesNil) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  EXPECT_TRUE(lib.SETTIMEOUT(1234).isNil());
  ASSERT_EQ(serial.calls.size(), 1u);
  EXPECT_EQ(serial.calls[0].name, "CPSETTOUT");
  EXPECT_EQ(serial.calls[0].args, std::vector<Value>{1234});
}

// The serial call takes the IRQ before the base address, the reverse of OPENCONNEC: (3, 0x3E8, 5)
// ends in 12, 5, 0x3E8. The time-out of 20000 is set even after an open that failed with -4.
TEST(Connection, OpenconnecPassesSixOrEightArgumentsThenTheTimeout) {
  struct Case {
    std::vector<Value> openArgs;  // port, then base address and IRQ when given
    int openResult;
    std::vector<Value> expected;
  } cases[] = {
      {{2}, 0, {2, 9600, 0, 8, 1, 0}},
      {{1}, -4, {1, 9600, 0, 8, 1, 0}},
      {{3, 0x3E8, 5}, 0, {3, 9600, 0, 8, 1, 12, 5, 0x3E8}},
      {{4, 0x2E8, 3}, -4, {4, 9600, 0, 8, 1, 12, 3, 0x2E8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.openArgs.front()));
    FakeSerial serial;
    serial.openResult = c.openResult;
    PrinterLibrary lib(serial);
    const bool opened = c.openArgs.size() == 1
                            ? lib.OPENCONNEC(c.openArgs[0])
                            : lib.OPENCONNEC(c.openArgs[0], c.openArgs[1], c.openArgs[2]);
    EXPECT_EQ(opened, c.openResult == 0);
    EXPECT_EQ(lib.LASTCOMERR(), c.openResult);
    ASSERT_EQ(serial.names(), (std::vector<std::string>{"CPOPEN", "CPSETTOUT"}));
    EXPECT_EQ(serial.calls[0].args, c.expected);
    EXPECT_EQ(serial.calls[1].args, std::vector<Value>{20000});
  }
}

TEST(Connection, OpenFailureComesFromTheSerialModule) {
  FakeSerial serial;
  serial.openResult = -4;
  PrinterLibrary lib(serial);
  lib.OPENCONNEC(1);
  // Neither 13 nor the device name is set in this test, so both must reach the library through the
  // serial link. They are separate from the -4 that LASTCOMERR reports.
  EXPECT_EQ(lib.openFailure().errorNumber, 13);
  EXPECT_EQ(lib.openFailure().device, "/dev/fake");
}

}  // namespace
}  // namespace printer
