// The Windows COM port against the emulated printer on a pseudo-terminal, opened under Wine by
// its \\?\unix name (TAKSOR_TEST_PRINTER, set by with_printer.sh): the printer library's whole
// exchanges over it, the port held by one program at a time, a port that does not exist, stale
// bytes dropped before a request, a silent printer on the manual clock, and the wire log.
// Each suite runs beside an emulator started for it (tests/windows/CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "printer/printer_stack.hpp"
#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "serial/wire_log.hpp"
#include "tests/support/value_printer.hpp"

namespace {

using runtime::describe;
using runtime::Value;

std::string printerPath() {
  const char* path = std::getenv("TAKSOR_TEST_PRINTER");
  return path != nullptr ? path : "";
}

serial::DeviceTable devicesWithPrinter() {
  serial::DeviceTable devices;
  devices.map(1, printerPath());
  devices.map(2, R"(\\.\COM250)");
  devices.map(3, "COM7");  // with_printer.sh's link to the same pty
  return devices;
}

Value listOf(std::vector<Value> items) {
  Value list = Value::newArray();
  list.mutableArray() = std::move(items);
  return list;
}

runtime::ArgList numbers(std::vector<int> values) {
  runtime::ArgList args;
  for (const int v : values) args.emplace_back(Value(v));
  return args;
}

class WindowsPortOnPrinter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(printerPath().empty()) << "run through with_printer.sh"; }
};

TEST_F(WindowsPortOnPrinter, ProgramsAndReadsBackBothTables) {
  runtime::RealTickClock clock;
  printer::PrinterStack stack(clock, devicesWithPrinter());
  printer::PrinterLibrary& lib = stack.library();
  ASSERT_TRUE(lib.OPENCONNEC(1)) << lib.openFailure().errorNumber;
  struct Case {
    std::vector<Value> rates;
    const char* readBack;
  } cases[] = {
      {{23, 8, 0, 5, Value(), Value(), "Z"}, "{23, 8, 0, 5, NIL, NIL, \"Z\"}"},
      {{22, 7, 0, 3, Value(), Value(), "Z"}, "{22, 7, 0, 3, NIL, NIL, \"Z\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBack);
    Value sent = listOf(c.rates);
    EXPECT_TRUE(lib.SETTAXRATE(sent));
    EXPECT_EQ(lib.GETPROPERT(4), Value(0));
    Value rates;
    EXPECT_TRUE(lib.GETTAXRATE(&rates));
    EXPECT_EQ(describe(rates), c.readBack);
  }
  EXPECT_TRUE(lib.CLOSECONNE());
}

// Windows' COM driver refuses a second open of a port with access denied, which the port
// words as in use (see windows_text_test.cpp); Wine lets a pseudo-terminal be opened twice,
// so only the port that does not exist and the open after a close are shown here.
TEST_F(WindowsPortOnPrinter, AMissingPortIsNoSuchDeviceAndAClosedOneOpensAgain) {
  runtime::RealTickClock clock;
  serial::SerialModule module(clock, devicesWithPrinter());
  EXPECT_EQ(module.CPOPEN(numbers({2, 9600, 0, 8, 1, 0})), -4);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, ENOENT);
  EXPECT_EQ(module.lastOpenFailure().device, R"(\\.\COM250)");
  EXPECT_FALSE(module.isOpen());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(module.CPOPEN(numbers({1, 9600, 0, 8, 1, 0})), 0);
    ASSERT_EQ(module.CPWRITESTR({runtime::Arg(std::string("\x05"))}), 0);
    Value status;
    EXPECT_EQ(module.CPREADSTR({runtime::Arg::byRef(status), runtime::Arg(Value(1))}), 0);
    EXPECT_EQ(module.CPCLOSE(), 0);
  }
}

// The status byte of a first query left unread never answers the next one: the library drops
// what waits before each request, and the ring holds nothing stale.
// COM7 as the operator writes it (--com 3=COM7) is \\.\COM7, a link in the prefix to the pty.
TEST_F(WindowsPortOnPrinter, AComNameMapsAPortBeyondFour) {
  runtime::RealTickClock clock;
  printer::PrinterStack stack(clock, devicesWithPrinter());
  ASSERT_TRUE(stack.library().OPENCONNEC(3)) << stack.library().openFailure().errorNumber;
  EXPECT_EQ(stack.library().openFailure().device, R"(\\.\COM7)");
  Value rates;
  EXPECT_TRUE(stack.library().GETTAXRATE(&rates));
  EXPECT_TRUE(stack.library().CLOSECONNE());
}

TEST_F(WindowsPortOnPrinter, StaleBytesAreDroppedBeforeARequest) {
  runtime::RealTickClock clock;
  serial::SerialModule module(clock, devicesWithPrinter());
  ASSERT_EQ(module.CPOPEN(numbers({1, 9600, 0, 8, 1, 0})), 0);
  ASSERT_EQ(module.CPWRITESTR({runtime::Arg(std::string("\x05"))}), 0);
  Value byte;
  ASSERT_EQ(module.CPREADSTR({runtime::Arg::byRef(byte), runtime::Arg(Value(1))}), 0);
  // A second query's answer, left to wait, then dropped.
  ASSERT_EQ(module.CPWRITESTR({runtime::Arg(std::string("\x05"))}), 0);
  ASSERT_EQ(module.CPSETTOUT(numbers({300})), 0);
  const std::uint32_t until = clock.now() + 6;
  while (!runtime::tickReached(clock.now(), until)) {
    clock.waitUntil(runtime::kNoWaitHandle, 0, until);
  }
  module.discardInput();
  Value none;
  EXPECT_EQ(module.CPREADSTR({runtime::Arg::byRef(none), runtime::Arg(Value(1))}), -10);
}

TEST_F(WindowsPortOnPrinter, TheWireLogHoldsEveryByteBothWays) {
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  wchar_t file[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(folder, L"wir", 0, file), 0u);
  char narrow[MAX_PATH * 3];
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, file, -1, narrow, sizeof narrow, nullptr, nullptr), 0);
  {
    int error = 0;
    auto log = serial::WireLog::open(narrow, "taksor 1.0.0", error);
    ASSERT_NE(log, nullptr) << error;
    runtime::RealTickClock clock;
    printer::PrinterStack stack(clock, devicesWithPrinter(), log.get());
    ASSERT_TRUE(stack.library().OPENCONNEC(1));
    Value rates;
    ASSERT_TRUE(stack.library().GETTAXRATE(&rates));
    EXPECT_TRUE(stack.library().CLOSECONNE());
  }
  std::ifstream in(narrow, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  DeleteFileW(file);
  EXPECT_NE(log.find(" opened " + printerPath() + "\n"), std::string::npos) << log;
  // The request whole in one line, and the reply whole in one line after it.
  const std::size_t request = log.find(" > 1B 50 23 75 1B 5C |.P#u.\\|\n");
  const std::size_t reply = log.find(" < 1B 50 31 23 75 ");
  EXPECT_NE(request, std::string::npos) << log;
  EXPECT_NE(reply, std::string::npos) << log;
  EXPECT_LT(request, reply) << log;
  EXPECT_NE(log.find(" 1B 5C |.P1#u", reply), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos) << "lines end in a line feed alone";
}

// Nothing comes back: the read gives up at its own deadline. The manual clock lets the
// 20 s of the library's time-out pass at once.
TEST(WindowsPortOnSilentPrinter, AReadGivesUpAtItsDeadline) {
  ASSERT_FALSE(printerPath().empty()) << "run through with_printer.sh";
  runtime::ManualTickClock clock;
  printer::PrinterStack stack(clock, devicesWithPrinter());
  ASSERT_TRUE(stack.library().OPENCONNEC(1));
  const std::uint64_t before = clock.ticksWaited();
  Value rates;
  EXPECT_FALSE(stack.library().GETTAXRATE(&rates));
  EXPECT_EQ(stack.library().GETPROPERT(4), Value(printer::kResultTimeout));
  // The status query's wait: 20000 ms is 364 ticks.
  EXPECT_EQ(clock.ticksWaited() - before, 364u);
}

TEST(WindowsPortOnRefusingPrinter, TheRefusalAndItsErrorNumberComeBack) {
  ASSERT_FALSE(printerPath().empty()) << "run through with_printer.sh";
  runtime::RealTickClock clock;
  printer::PrinterStack stack(clock, devicesWithPrinter());
  ASSERT_TRUE(stack.library().OPENCONNEC(1));
  Value sent = listOf({23, 8, 0, 5, Value(), Value(), "Z"});
  EXPECT_FALSE(stack.library().SETTAXRATE(sent));
  EXPECT_EQ(stack.library().GETPROPERT(5), Value(23));
}

// The printer's end closes 20 bytes into the rate packet: the change fails, the port is lost,
// and what follows fails at once instead of waiting out its time-out.
TEST(WindowsPortOnHangingUpPrinter, ALostLineFailsAtOnce) {
  ASSERT_FALSE(printerPath().empty()) << "run through with_printer.sh";
  runtime::RealTickClock clock;
  printer::PrinterStack stack(clock, devicesWithPrinter());
  printer::PrinterLibrary& lib = stack.library();
  ASSERT_TRUE(lib.OPENCONNEC(1));
  Value sent = listOf({23, 8, 0, 5, Value(), Value(), "Z"});
  EXPECT_FALSE(lib.SETTAXRATE(sent));
  const std::uint32_t start = clock.now();
  Value rates;
  EXPECT_FALSE(lib.GETTAXRATE(&rates));
  EXPECT_EQ(lib.portState(), serial::PortState::kLost);
  EXPECT_LT(clock.now() - start, 10u);
}

}  // namespace
