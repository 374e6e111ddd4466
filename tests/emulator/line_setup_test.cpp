// The line the emulator serves on, over a pty and over a terminal device it is given.

#include <fcntl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "emulator/pty_printer.hpp"
#include "emulator/serial_device.hpp"
#include "runtime/unique_fd.hpp"
#include "tests/support/pty_pair.hpp"

namespace {

// Reads the settings back from the descriptor, so it checks what the line really has and not what
// was asked for. A failed ASSERT here only leaves this function; the calling test is marked failed
// but carries on.
void expectRaw9600(int fd) {
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(::cfgetispeed(&t), B9600);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // No parity bit, one stop bit and no RTS/CTS handshake: with CS8 above that makes 8N1.
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // With both at zero a read returns at once, with 0 bytes when nothing is waiting.
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(LineSetup, APtyPrinterServesARawLineAt9600) {
  std::string error;
  const auto pty = emulator::PtyPrinter::open({}, {}, &error);
  ASSERT_NE(pty, nullptr) << error;
  const runtime::UniqueFd slave(
      ::open(pty->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(slave);
  expectRaw9600(slave.get());
}

TEST(LineSetup, ADeviceIsServedRawAt9600AndPutBackAsItWasFound) {
  test_support::PtyPair line;
  termios before{};
  ASSERT_EQ(::tcgetattr(line.probe(), &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "a new pty starts cooked";
  {
    std::string error;
    const auto device = emulator::SerialDevice::open(line.slavePath(), error);
    ASSERT_NE(device, nullptr) << error;
    // Checked while the device is still alive: leaving this block destroys it, and the comparison
    // below needs the old settings back by then.
    expectRaw9600(line.probe());
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(line.probe(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

}  // namespace
