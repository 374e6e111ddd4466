// What an open does to the tty's settings, read back from the kernel, and that a close puts
// the original ones back.

#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "port_fixture.hpp"
#include "serial/line_setup.hpp"

namespace serial {
namespace {

using runtime::Arg;
using runtime::Value;
using test::Pty;
using test::tableWithCom1;

// Settings that no open of ours produces, so a step that was skipped shows. A
// pseudo-terminal always keeps 8 bits without parity, so of the frame only the stop bits and
// the odd-parity flag can be read back from one.
void setOddOriginal(const Pty& pty) {
  termios t = pty.settings();
  cfsetispeed(&t, B1800);
  cfsetospeed(&t, B1800);
  t.c_cflag |= CSTOPB | PARODD;
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &t), 0);
}

constexpr tcflag_t kFrame = CSIZE | CSTOPB | PARENB | PARODD;
constexpr tcflag_t kOldFrame = CS6 | CSTOPB | PARODD;

struct LineCase {
  int rate, parity, dataBits, stopBits;
  speed_t speed;
  tcflag_t frame;
  bool fifoStep;
};

const LineCase kLineCases[] = {
    {9600, 0, 8, 1, B9600, CS8, true},
    {2400, 24, 7, 2, B2400, CS7 | CSTOPB | PARENB, true},
    {1200, 8, 5, 1, B1200, CS5 | PARENB | PARODD, true},
    {300, 0, 6, 1, B300, CS6, true},
    // 115200 / 4000 = 28, which gives 4114: the nearest standard speed is 4800.
    {4000, 0, 8, 1, B4800, CS8, true},
    {19200, 8, 7, 2, B19200, CS7 | CSTOPB | PARENB | PARODD, true},
    // A bad rate ends the setup: neither rate nor frame change, and no FIFO step.
    {0, 0, 8, 1, B1800, kOldFrame, false},
    {-300, 0, 8, 1, B1800, kOldFrame, false},
    // 115200 / 32767 = 3, which gives 38400.
    {32767, 0, 8, 1, B38400, CS8, true},
    // A bad frame keeps the old frame, with the new rate.
    {9600, 0, 9, 1, B9600, kOldFrame, false},
    {9600, 0, 4, 1, B9600, kOldFrame, false},
    {9600, 0, 8, 3, B9600, kOldFrame, false},
    {9600, 16, 8, 1, B9600, kOldFrame, false},
};

TEST(LineSettings, StagedRateAndFrame) {
  for (const auto& c : kLineCases) {
    termios t{};
    t.c_cflag = kOldFrame | CLOCAL;
    cfsetispeed(&t, B1800);
    cfsetospeed(&t, B1800);
    const LineSettings line{c.rate, c.parity, c.dataBits, c.stopBits, 0, true};
    EXPECT_EQ(stageLine(t, line), c.fifoStep) << c.rate << " " << c.dataBits;
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.rate;
    EXPECT_EQ(t.c_cflag & kFrame, c.frame) << c.rate << " " << c.dataBits << " " << c.parity;
    EXPECT_EQ(t.c_cflag & CLOCAL, CLOCAL);
  }
  // Above 115200 the divisor is 0: no rate.
  termios t{};
  t.c_cflag = kOldFrame;
  cfsetospeed(&t, B1800);
  EXPECT_FALSE(stageLine(t, LineSettings{200000, 0, 8, 1, 0, true}));
  EXPECT_EQ(cfgetospeed(&t), B1800);
  EXPECT_EQ(t.c_cflag & kFrame, kOldFrame);
}

TEST(LineSettings, AnOpenAppliesThemAndRawMode) {
  for (const auto& c : kLineCases) {
    Pty pty;
    setOddOriginal(pty);
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(pty.slavePath()));
    // The open completes whatever the values.
    ASSERT_EQ(module.CPOPEN({1, c.rate, c.parity, c.dataBits, c.stopBits, 0}), 0) << c.rate;
    const termios t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate << " " << c.dataBits;
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), c.frame & (CSTOPB | PARODD)) << c.rate;
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(module.currentPort()->fifoOn, c.fifoStep) << c.rate;
  }
}

TEST(LineSettings, RatesAreTakenAs16BitNumbers) {
  Pty pty;
  setOddOriginal(pty);
  runtime::ManualTickClock clock;
  SerialModule module(clock, tableWithCom1(pty.slavePath()));
  // 38400 does not fit: it becomes a negative rate, and the setup stops there.
  ASSERT_EQ(module.CPOPEN({1, 38400, 0, 8, 1, 0}), 0);
  const termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B1800);
  EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD), CSTOPB | PARODD);
  EXPECT_FALSE(module.currentPort()->fifoOn);
}

TEST(LineSettings, NoFifoWantedWaitsTenTicks) {
  Pty pty;
  runtime::ManualTickClock clock;
  LineSettings line;
  line.fifoWanted = false;
  auto port = comOpenStandard(clock, tableWithCom1(pty.slavePath()), nullptr, 1, line);
  ASSERT_TRUE(comIsOpen(*port));
  EXPECT_FALSE(port->fifoOn);
  EXPECT_EQ(clock.ticksWaited(), 10u);
  const termios t = pty.settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
}

// The tty refuses the settings (here: the device went away during the FIFO step's wait):
// the open fails with that errno instead of talking at the old settings.
TEST(LineSettings, ASetUpTheTtyRefusesFailsTheOpen) {
  Pty pty;
  runtime::ManualTickClock clock;
  clock.onWait([&pty](std::uint32_t) { pty.hangUp(); });
  LineSettings line;
  line.fifoWanted = false;
  auto port = comOpenStandard(clock, tableWithCom1(pty.slavePath()), nullptr, 1, line);
  clock.onWait(nullptr);
  EXPECT_FALSE(comIsOpen(*port));
  EXPECT_EQ(port->openFailure.errorNumber, EIO);
  EXPECT_EQ(port->openFailure.device, pty.slavePath());
  unsigned char byte = 'x';
  EXPECT_EQ(comWrite(*port, &byte, 1), -1);
}

TEST(LineSettings, CloseRestoresTheOriginalSettings) {
  Pty pty;
  setOddOriginal(pty);
  const termios before = pty.settings();
  runtime::ManualTickClock clock;
  SerialModule module(clock, tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  ASSERT_NE(pty.settings().c_lflag, before.c_lflag);
  ASSERT_EQ(module.CPCLOSE(), 0);
  const termios after = pty.settings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), B1800);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

TEST(LineSettings, DestroyingTheModuleClosesAndRestores) {
  Pty pty;
  const termios before = pty.settings();
  {
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(pty.slavePath()));
    ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  }
  EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);
  // The lock went with it.
  runtime::ManualTickClock clock;
  SerialModule again(clock, tableWithCom1(pty.slavePath()));
  EXPECT_EQ(again.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
}

TEST(LineSettings, StaleInputIsDroppedAtOpen) {
  Pty pty;
  // Raw before the open, so the stale bytes are plainly readable and are not echoed.
  termios t = pty.settings();
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &t), 0);
  ASSERT_TRUE(pty.deliver("stale"));
  runtime::ManualTickClock clock;
  SerialModule module(clock, tableWithCom1(pty.slavePath()));
  ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
  ASSERT_TRUE(pty.deliver("F"));
  Value text;
  EXPECT_EQ(module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("F"));
}

}  // namespace
}  // namespace serial
