// The CP* calls: argument checks and result codes, number conversion, which device an open
// reaches and why one fails.

#include "serial/serial_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "failing_readdir.hpp"
#include "port_fixture.hpp"
#include "serial/directory_names.hpp"
#include "tests/support/missing_ports.hpp"

namespace serial {
namespace {

using runtime::Arg;
using runtime::ArgList;
using runtime::Value;
using test::OpenPort;
using test::Pty;
using test::tableWithCom1;

// One call with the code expected on a module that has no port open and on one that has. The call
// takes the module as a parameter, so the same entry serves for both.
struct CodeCase {
  const char* what;
  std::function<int(SerialModule&)> call;
  int whenClosed;
  int whenOpen;
};

// The two columns show the order of the checks. Bad arguments give -1 in both states, so they are
// judged before the port is looked at; well-formed calls that need a port give -2 while closed.
// The -4 of the failing opens stays the same when a port is open, since a second open is refused
// with that code too.
const CodeCase kCodes[] = {
    {"CPOPEN no arguments", [](SerialModule& m) { return m.CPOPEN({}); }, -1, -1},
    {"CPOPEN 7 numbers",
     [](SerialModule& m) {
       // Six or eight arguments are accepted; seven would be an IRQ without a base address.
       return m.CPOPEN({1, 9600, 0, 8, 1, 0, 4});
     },
     -1, -1},
    {"CPOPEN a text among 6",
     [](SerialModule& m) {
       return m.CPOPEN({1, 9600, "0", 8, 1, 0});
     },
     -1, -1},
    {"CPOPEN a text among 8",
     [](SerialModule& m) {
       return m.CPOPEN({1, 9600, 0, 8, 1, 0, 4, "x"});
     },
     -1, -1},
    {"CPOPEN COM5",
     [](SerialModule& m) {
       return m.CPOPEN({5, 9600, 0, 8, 1, 0});
     },
     -4, -4},
    {"CPOPEN COM0",
     [](SerialModule& m) {
       return m.CPOPEN({0, 9600, 0, 8, 1, 0});
     },
     -4, -4},
    {"CPOPEN base 0",
     [](SerialModule& m) {
       // With eight arguments the port is sought by address, and base 0 matches nothing. There is
       // no falling back to COM1, though argument 1 names it.
       return m.CPOPEN({1, 9600, 0, 8, 1, 12, 4, 0});
     },
     -4, -4},
    {"CPSETTOUT nothing", [](SerialModule& m) { return m.CPSETTOUT({}); }, -1, -1},
    {"CPSETTOUT a text", [](SerialModule& m) { return m.CPSETTOUT({"20000"}); }, -1, -1},
    {"CPSETTOUT two",
     [](SerialModule& m) {
       return m.CPSETTOUT({20000, 1});
     },
     -1, -1},
    {"CPSETTOUT 20000", [](SerialModule& m) { return m.CPSETTOUT({20000}); }, -2, 0},
    {"CPWRITESTR nothing", [](SerialModule& m) { return m.CPWRITESTR({}); }, -1, -1},
    {"CPWRITESTR a number", [](SerialModule& m) { return m.CPWRITESTR({5}); }, -1, -1},
    {"CPWRITESTR a logical", [](SerialModule& m) { return m.CPWRITESTR({true}); }, -1, -1},
    {"CPWRITESTR text", [](SerialModule& m) { return m.CPWRITESTR({"\x05"}); }, -2, 0},
    {"CPREADSTR nothing", [](SerialModule& m) { return m.CPREADSTR({}); }, -1, -1},
    {"CPREADSTR text count",
     [](SerialModule& m) {
       // A by-reference argument needs a variable that lives through the call.
       Value v;
       return m.CPREADSTR({Arg::byRef(v), "2"});
     },
     -1, -1},
    {"CPREADSTR three",
     [](SerialModule& m) {
       Value v;
       return m.CPREADSTR({Arg::byRef(v), 1, 1});
     },
     -1, -1},
    {"CPREADSTR negative count",
     [](SerialModule& m) {
       Value v;
       return m.CPREADSTR({Arg::byRef(v), -1});
     },
     -1, -1},
    {"CPREADSTR nothing arrives",
     [](SerialModule& m) {
       // With no count given and no byte coming, the read runs to its time-out and returns -10;
       // the manual clock spares the test the real wait.
       Value v;
       return m.CPREADSTR({Arg::byRef(v)});
     },
     -2, -10},
    {"CPREADSTR count 0 by value",
     [](SerialModule& m) {
       // The target is passed by value, so there is nowhere to put the text: -100, even though a
       // count of 0 needs no data. The closed port is noticed first, hence -2.
       return m.CPREADSTR({Value(), 0});
     },
     -2, -100},
    {"CPCLOSE", [](SerialModule& m) { return m.CPCLOSE(); }, 0, 0},
};

// Each case has its own terminal and module, so a changed time-out or a closed port does not carry
// over into the next. The closed call comes first and must leave the module closed, or the open
// that follows would fail.
TEST(ResultCodes, EveryCallClosedAndOpen) {
  for (const auto& c : kCodes) {
    Pty pty;
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(pty.slavePath()));
    EXPECT_EQ(c.call(module), c.whenClosed) << c.what << " (closed)";
    ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
    EXPECT_EQ(c.call(module), c.whenOpen) << c.what << " (open)";
  }
}

// A failed open must leave the module as if it had not been tried: a write still reports a closed
// port, and closing succeeds however often it is repeated.
TEST(ResultCodes, AFailedOpenLeavesNothingOpen) {
  runtime::ManualTickClock clock;
  SerialModule module(clock);
  EXPECT_EQ(module.CPOPEN({5, 9600, 0, 8, 1, 0}), -4);
  EXPECT_FALSE(module.isOpen());
  EXPECT_EQ(module.lastOpenFailure().errorNumber, ENODEV);
  EXPECT_EQ(module.CPWRITESTR({"x"}), -2);
  EXPECT_EQ(module.CPCLOSE(), 0);
  EXPECT_EQ(module.CPCLOSE(), 0);
}

TEST(ResultCodes, IdentificationIsOneFixedLineWithTheVersion) {
  runtime::ManualTickClock clock;
  SerialModule module(clock);
  const std::string id = module.CPGETVER();
  EXPECT_NE(id.find("serial"), std::string::npos);
  // The spaces on both sides make the version match as a whole word, not as part of a longer
  // number.
  EXPECT_NE(id.find(std::string(" ") + TAKSOR_VERSION + " "), std::string::npos) << id;
  EXPECT_EQ(id.find('\n'), std::string::npos);
  EXPECT_EQ(module.CPGETVER(), id);
}

// A count of 0 still overwrites the old text, but leaves the waiting "z" in place for the next
// read. The clock check shows that the call returned without a single tick.
TEST_F(OpenPort, ReadOfZeroBytesGivesAnEmptyTextAtOnce) {
  ASSERT_TRUE(pty.deliver("z"));
  Value text = "old";
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 0}), 0);
  EXPECT_EQ(text, Value(""));
  EXPECT_EQ(clock.ticksWaited(), 0u);
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("z"));
}

// The refusal does not depend on the number asked for: COM1 again and COM2 both give -4. The bytes
// sent and received afterwards show that the failed attempts did not disturb the first port's
// descriptor.
TEST_F(OpenPort, ASecondOpenFailsAndTheFirstPortStillWorks) {
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, EALREADY);
  EXPECT_EQ(module.CPOPEN({2, 9600, 0, 8, 1, 0}), -4);
  EXPECT_EQ(module.CPWRITESTR({"ok"}), 0);
  EXPECT_EQ(pty.receive(2), "ok");
  ASSERT_TRUE(pty.deliver("in"));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 2}), 0);
  EXPECT_EQ(text, Value("in"));
}

TEST(NumberConversion, NumbersAre16BitTheTimeOut32Bit) {
  Pty pty;
  runtime::ManualTickClock clock;
  SerialModule module(clock, tableWithCom1(pty.slavePath()));
  // 65537 wraps to COM1, 1.9 drops its fraction.
  ASSERT_EQ(module.CPOPEN({65537, 9600, 0, 8, 1, 0}), 0);
  ASSERT_EQ(module.CPCLOSE(), 0);
  ASSERT_EQ(module.CPOPEN({1.9, 9600.5, 0, 8, 1, 0}), 0);

  // A tick counts as 55 ms, and the read gives up at the first tick count whose time exceeds the
  // time-out. 20000.7 is cut to 20000: 363 ticks make 19965, 364 make 20020. 2^32 + 5000 wraps to
  // 5000: 90 ticks make 4950, 91 make 5005. -2^32 wraps to 0, which the first tick already
  // exceeds.
  struct Case {
    double timeout;
    std::uint32_t ticks;
  } cases[] = {{20000.7, 364}, {4294967296.0 + 5000, 91}, {-4294967296.0, 1}};
  for (const auto& c : cases) {
    ASSERT_EQ(module.CPSETTOUT({c.timeout}), 0);
    // The difference is taken per case because the clock runs on through the loop.
    const std::uint32_t start = clock.now();
    Value text;
    EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), -10) << c.timeout;
    EXPECT_EQ(clock.now() - start, c.ticks) << c.timeout;
  }
  // A count of 65538 is 2.
  ASSERT_TRUE(pty.deliver("abc"));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text), 65538}), 0);
  EXPECT_EQ(text, Value("ab"));
}

// Each path fails for its own reason while CPOPEN gives the same -4, so the error number and the
// device name are what tells the operator more.
TEST(OpenFailures, TheReasonIsKeptForTheOperator) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("serial-open-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string plainFile = (dir / "file").string();
  std::ofstream(plainFile) << "not a tty";
  struct Case {
    std::string path;
    int errorNumber;
  } cases[] = {{(dir / "missing").string(), ENOENT}, {plainFile, ENOTTY}, {"/dev/null", ENOTTY}};
  for (const auto& c : cases) {
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(c.path));
    EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4) << c.path;
    EXPECT_EQ(module.lastOpenFailure().errorNumber, c.errorNumber) << c.path;
    EXPECT_EQ(module.lastOpenFailure().device, c.path);
    EXPECT_FALSE(module.isOpen());
  }
  // The refused file must still hold its text: trying it as a port may neither truncate it nor
  // write to it.
  std::ifstream in(plainFile);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "not a tty");
  std::filesystem::remove_all(dir);
}

TEST(OpenFailures, ASuccessfulOpenClearsTheReason) {
  Pty pty;
  runtime::ManualTickClock clock;
  SerialModule module(clock, tableWithCom1("/dev/null"));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), -4);
  // The mapping is changed on the living module, so the second open starts with the failure of the
  // first still recorded.
  module.devices().map(1, pty.slavePath());
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, 0);
  EXPECT_EQ(module.lastOpenFailure().device, pty.slavePath());
}

// A fake /sys/class/tty with two UARTs at one address on different lines, and a /dev whose
// ttyS5 is a pseudo-terminal.
struct AddressLookup : ::testing::Test {
  // The process id in the directory name keeps test programs running side by side out of each
  // other's files.
  Pty pty;
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("serial-sysfs-" + std::to_string(getpid()));
  runtime::ManualTickClock clock;
  DeviceTable table = test_support::missingPorts();

  void SetUp() override {
    // ttyS5 and ttyS6 share a base and differ in their IRQ, so the base alone cannot decide. ttyS6
    // leads to /dev/null, which gives a match that is found but cannot be opened as a terminal.
    uart("ttyS5", "0x2E8", "3");
    uart("ttyS6", "0x2E8", "5");
    // An entry with base 0 and IRQ 0, there so that a look-up of 0, 0 would find it if base 0 were
    // not ruled out.
    uart("ttyS7", "0x0", "0");
    std::filesystem::create_directories(root / "dev");
    std::filesystem::create_symlink(pty.slavePath(), root / "dev" / "ttyS5");
    std::filesystem::create_symlink("/dev/null", root / "dev" / "ttyS6");
    table.setAddressRoots((root / "sys").string(), (root / "dev").string());
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Writes the two attributes the look-up compares, one value to a file with a newline after it,
  // as sysfs presents them.
  void uart(const char* name, const char* port, const char* irq) {
    const auto dir = root / "sys" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "port") << port << "\n";
    std::ofstream(dir / "irq") << irq << "\n";
  }
};

// Both values have to agree: 0x2E8 with IRQ 4 and 0x3F8 with IRQ 3 each match in one half and find
// nothing.
TEST_F(AddressLookup, BaseAndIrqFindTheTty) {
  EXPECT_EQ(table.findByAddress(0x2E8, 3), (root / "dev" / "ttyS5").string());
  EXPECT_EQ(table.findByAddress(0x2E8, 5), (root / "dev" / "ttyS6").string());
  EXPECT_EQ(table.findByAddress(0x2E8, 4), "");
  EXPECT_EQ(table.findByAddress(0x3F8, 3), "");
  EXPECT_EQ(table.findByAddress(0, 0), "");

  SerialModule module(clock, table);
  // Argument 1 is not used when base and IRQ are given.
  ASSERT_EQ(module.CPOPEN({9, 9600, 0, 8, 1, 12, 3, 0x2E8}), 0);
  // A port found by address has no COM number, so 0 is reported, not the 9 passed in.
  EXPECT_EQ(module.currentPort()->portNumber, 0);
  EXPECT_EQ(module.currentPort()->baseAddress, 0x2E8);
  EXPECT_EQ(module.CPWRITESTR({"at"}), 0);
  EXPECT_EQ(pty.receive(2), "at");
}

// The error number separates the stages: ENODEV when the look-up finds no tty, ENOTTY when it
// finds ttyS6 and the device behind it turns out not to be a terminal.
TEST_F(AddressLookup, NoMatchOrBaseZeroIsNotOpened) {
  SerialModule module(clock, table);
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 12, 4, 0x2E8}), -4);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, ENODEV);
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 12, 0, 0}), -4);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, ENODEV);
  EXPECT_EQ(module.lastOpenFailure().device, "");
  // Found, but not a tty.
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 12, 5, 0x2E8}), -4);
  EXPECT_EQ(module.lastOpenFailure().errorNumber, ENOTTY);
  EXPECT_FALSE(module.isOpen());
}

// A directory read that fails part-way (a tty going away meanwhile) ends the look-up with
// what was read; nothing is thrown out of CPOPEN.
TEST_F(AddressLookup, AReadThatFailsPartWayEndsTheLookUpQuietly) {
  test::failReaddirAfter(1, EIO);
  EXPECT_EQ(directoryNames((root / "sys").string()).size(), 1U);

  SerialModule module(clock, table);
  // Starts at a value neither branch below accepts, so an open that threw before assigning it is
  // also caught here.
  int rc = 1;
  // Armed afresh for the look-up inside CPOPEN; the direct call above has met the first failure.
  test::failReaddirAfter(1, EIO);
  EXPECT_NO_THROW(rc = module.CPOPEN({1, 9600, 0, 8, 1, 12, 3, 0x2E8}));
  // The one tty read may have been the right one.
  if (rc == -4) {
    EXPECT_EQ(module.lastOpenFailure().errorNumber, ENODEV);
  } else {
    EXPECT_EQ(rc, 0);
    // Needed before the last open, which would otherwise be refused because a port is already
    // open.
    EXPECT_EQ(module.CPCLOSE(), 0);
  }
  // With the read failure spent, the same address is found again: the broken look-up has left
  // nothing behind.
  EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 12, 3, 0x2E8}), 0);
}

// A pseudo-terminal has no modem lines to raise or to read. Whatever the sixth argument asks for,
// the open must succeed and the text must go out at once; zero ticks waited shows that no write
// was held back for a signal that cannot come.
TEST(ModemOptions, APseudoTerminalWithoutLinesStillOpensAndSends) {
  for (const int options : {0, 1, 2, 3, 4, 8, 12, 15}) {
    Pty pty;
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(pty.slavePath()));
    ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, options}), 0) << options;
    EXPECT_EQ(module.CPWRITESTR({"abc"}), 0) << options;
    EXPECT_EQ(pty.receive(3), "abc") << options;
    EXPECT_EQ(clock.ticksWaited(), 0u) << options;
  }
}

}  // namespace
}  // namespace serial
