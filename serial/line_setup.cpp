/*
 * Turns line settings into termios values in memory; nothing here touches a device, so the caller
 * has to apply the structure. makeRaw and stageLine both edit c_cflag, but each changes only its
 * own bits there.
 */
#include "line_setup.hpp"

#include <optional>

namespace serial {

namespace {

struct Speed {
  std::int32_t rate;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                             {150, B150},      {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};

bool stageRate(termios& t, std::int32_t rate) {
  // A rate of 10000 gives divisor 11 and so 9600, the nearest standard speed.
  const std::optional<std::int32_t> speed = standardSpeed(rate);
  if (!speed) return false;
  for (const Speed& s : kSpeeds) {
    if (s.rate != *speed) continue;
    cfsetispeed(&t, s.code);
    cfsetospeed(&t, s.code);
    return true;
  }
  return false;
}

bool stageFrame(termios& t, const LineSettings& line) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (!validFrame(line)) return false;
  // The old bits go first because the new ones are ORed in. The validFrame check keeps the size
  // index within 0 to 3.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
  t.c_cflag |= kSizes[line.dataBits - 5];
  if (line.stopBits == 2) t.c_cflag |= CSTOPB;
  if (line.parity == kParityOdd) t.c_cflag |= PARENB | PARODD;
  if (line.parity == kParityEven) t.c_cflag |= PARENB;
  return true;
}

}  // namespace

void makeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Flow control is ours to do, byte by byte, when the options ask for it.
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  // With both zero, a read with nothing waiting returns 0 instead of blocking, so 0 alone does not
  // prove a hang-up.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// A bad frame gives false with the new speed already in t.
bool stageLine(termios& t, const LineSettings& line) {
  return stageRate(t, line.rate) && stageFrame(t, line);
}

}  // namespace serial
