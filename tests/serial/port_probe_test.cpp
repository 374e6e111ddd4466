#include "serial/port_probe.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

#include "emulator/pty_printer.hpp"
#include "serial/tty_handle.hpp"
#include "system_inspection/port_inventory.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/session_terminal.hpp"

namespace serial {
namespace {

using test_support::PtyPair;
using test_support::readBytes;
using namespace std::chrono_literals;

// A peer on a pseudo-terminal that does something once the query has come, in the clock's
// wait hook (the probe has sent every query before its wait begins).
struct Peer {
  enum class Does { kNothing, kChatters, kHangsUp };
  explicit Peer(Does what) : does(what) { pty.makeRaw(); }

  void onQuery() {
    if (done || does == Does::kNothing) return;
    done = true;
    query = readBytes(pty.master(), 1, test_support::kDeadline).bytes;
    if (does == Does::kChatters) {
      pty.deliver("$GPGGA,1\r\n");
    } else {
      pty.hangUp();
      pollfd p{pty.probe(), POLLIN, 0};
      ::poll(&p, 1, 5000);  // the hang-up reaches the slave
    }
  }
  // Everything the probe sent (what onQuery took, and what else is there).
  std::string sent() {
    if (does == Does::kHangsUp) return query;
    const std::string first = query.empty() ? pty.receive(1) : query;
    return first + readBytes(pty.master(), 64, 0ms).bytes;
  }

  PtyPair pty;
  Does does;
  bool done = false;
  std::string query;
};

dev_t deviceOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_rdev;
}

TEST(PortProbe, OnlyTheStatusQueryOnFreeLinesAndOneDeadlineForAll) {
  emulator::ServeOptions serve;
  serve.settleUs = 5'000'000;  // the first pump waits for the query, however loaded the machine
  auto printer = emulator::PtyPrinter::open({}, serve);
  ASSERT_TRUE(printer);
  Peer silent(Peer::Does::kNothing);
  Peer chatty(Peer::Does::kChatters);
  Peer gone(Peer::Does::kHangsUp);
  Peer terminal(Peer::Does::kNothing);
  Peer busy(Peer::Does::kNothing);
  Peer shell(Peer::Does::kNothing);
  const test_support::SessionOnTerminal session(shell.pty.slavePath(), "till-shell");
  TtyHandle holder;  // another program's lock on the port
  ASSERT_EQ(holder.open(busy.pty.slavePath()).errorNumber, 0);

  runtime::ManualTickClock clock;
  bool answered = false;
  clock.onWait([&](std::uint32_t tick) {
    if (!answered) answered = printer->server().pump(tick) > 0;
    chatty.onQuery();
    gone.onQuery();
  });
  const inspection::SystemOpenChecks checks;
  const auto results =
      probePorts(clock,
                 {printer->slavePath(), silent.pty.slavePath(), busy.pty.slavePath(),
                  std::string("/nonexistent/ttyUSB7"), chatty.pty.slavePath(), gone.pty.slavePath(),
                  terminal.pty.slavePath(), shell.pty.slavePath()},
                 {deviceOf(terminal.pty.slavePath())}, &checks);

  struct Expected {
    ProbeVerdict verdict;
    std::string sent;
  };
  const Expected expected[] = {
      {ProbeVerdict::kPrinter, "\x05"},   {ProbeVerdict::kSilent, "\x05"},
      {ProbeVerdict::kBusy, ""},          {ProbeVerdict::kMissing, ""},
      {ProbeVerdict::kTalkative, "\x05"}, {ProbeVerdict::kLost, "\x05"},
      {ProbeVerdict::kOwnTerminal, ""},   {ProbeVerdict::kSessionTerminal, ""},
  };
  ASSERT_EQ(results.size(), std::size(expected));
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i].device);
    EXPECT_EQ(results[i].verdict, expected[i].verdict);
  }
  EXPECT_EQ(static_cast<int>(results[0].statusByte),
            static_cast<int>(static_cast<unsigned char>(emulator::FiscalPrinter().statusByte())));
  EXPECT_EQ(results[0].bytesReceived, 1U);
  EXPECT_EQ(results[4].bytesReceived, 10U);
  ASSERT_TRUE(results[7].holder);
  EXPECT_EQ(results[7].holder->pid, session.pid());

  printer->server().withPrinter([](emulator::FiscalPrinter& p) {
    EXPECT_EQ(p.received(), std::vector<std::string>{"\x05"});
  });
  EXPECT_EQ(silent.sent(), "\x05");
  EXPECT_EQ(chatty.sent(), "\x05");
  EXPECT_EQ(gone.sent(), "\x05");
  // Neither was opened; their masters hold nothing, now or later.
  EXPECT_EQ(readBytes(busy.pty.master(), 64, 0ms).bytes, "");
  EXPECT_EQ(readBytes(terminal.pty.master(), 64, 0ms).bytes, "");
  EXPECT_EQ(readBytes(shell.pty.master(), 64, 0ms).bytes, "");

  // The one shared wait: 500 ms gives up after 10 ticks (10 x 55 > 500), the lines that stay
  // to the end included.
  EXPECT_EQ(clock.ticksWaited(), 10U);
}

// A line that gives back the query, or a printer whose status byte happens to be 0x05: told
// apart only where the line is the kernel's own UART and the byte came back sooner than a
// printer could have answered.
TEST(PortProbe, AnEchoIsNeverTakenForACertainPrinter) {
  enum class Line { kPseudoTerminal, kUart, kUsbAdapter };
  struct Case {
    const char* name;
    Line line;
    char answer;
    std::chrono::microseconds after;  // on the line, from the query's write to the answer
    ProbeVerdict verdict;
  } cases[] = {
      {"an echo on a pseudo-terminal", Line::kPseudoTerminal, 0x05, 0us,
       ProbeVerdict::kPrinterOrEcho},
      {"an echo on a UART", Line::kUart, 0x05, 0us, ProbeVerdict::kEcho},
      {"an echo behind a USB adapter", Line::kUsbAdapter, 0x05, 0us, ProbeVerdict::kPrinterOrEcho},
      {"0x05 on a UART just sooner than a printer could", Line::kUart, 0x05, 2082us,
       ProbeVerdict::kEcho},
      {"0x05 on a UART in a printer's time", Line::kUart, 0x05, 2083us,
       ProbeVerdict::kPrinterOrEcho},
      {"another byte at once on a UART", Line::kUart, 0x44, 0us, ProbeVerdict::kPrinter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    pty.makeRaw();
    test_support::FakeSystem system;
    struct stat node {};
    ASSERT_EQ(::stat(pty.slavePath().c_str(), &node), 0);
    const std::string device =
        "devices/" + std::string(c.line == Line::kUsbAdapter
                                     ? "pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0"
                                     : "platform/serial8250/tty/ttyS0");
    if (c.line != Line::kPseudoTerminal) {
      system.dir("sys/" + device);
      system.link("sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":" +
                      std::to_string(minor(node.st_rdev)),
                  system.path("sys/" + device));
    }
    // The time of the line, the test's: it passes only where the peer says.
    std::chrono::steady_clock::time_point lineTime{};
    bool answered = false;
    runtime::ManualTickClock clock;
    clock.onWait([&](std::uint32_t) {
      if (answered) return;
      answered = true;
      EXPECT_EQ(readBytes(pty.master(), 1, test_support::kDeadline).bytes, "\x05");
      lineTime += c.after;
      EXPECT_TRUE(pty.deliver(std::string(1, c.answer)));
    });
    const ProbeTarget target(
        pty.slavePath(),
        inspection::machineUart(pty.slavePath(), inspection::SystemRoots::under(system.root())));
    const auto results =
        probePorts(clock, {target}, {}, nullptr, kProbeTimeoutMs, [&lineTime] { return lineTime; });
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].verdict, c.verdict);
    EXPECT_EQ(results[0].statusByte, static_cast<unsigned char>(c.answer));
    EXPECT_EQ(results[0].firstByteAfter, c.after);
  }
}

TEST(PortProbe, TheWaitDoesNotGrowWithThePorts) {
  for (const std::size_t count : {1U, 8U}) {
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<ProbeTarget> devices;
    for (std::size_t i = 0; i < count; ++i) {
      peers.push_back(std::make_unique<Peer>(Peer::Does::kNothing));
      devices.push_back(peers.back()->pty.slavePath());
    }
    runtime::ManualTickClock clock;
    const auto results = probePorts(clock, devices, {});
    ASSERT_EQ(results.size(), count);
    for (const auto& result : results) EXPECT_EQ(result.verdict, ProbeVerdict::kSilent);
    EXPECT_EQ(clock.ticksWaited(), 10U) << count << " ports";
  }
}

TEST(PortProbe, AStopEndsTheWait) {
  Peer silent(Peer::Does::kNothing);
  runtime::ManualTickClock clock;
  clock.onWait([&](std::uint32_t tick) {
    if (tick == 3) clock.requestStop();
  });
  const auto results = probePorts(clock, {silent.pty.slavePath()}, {});
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].verdict, ProbeVerdict::kStopped);
  EXPECT_EQ(clock.ticksWaited(), 3U);
}

}  // namespace
}  // namespace serial
