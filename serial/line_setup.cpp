/*
 * Fills in a caller's termios for raw transfer and for a requested rate and frame; applying it to
 * a tty is left to the caller. stageLine sets the speed before the frame, so a refused frame
 * leaves the new speed already in the structure. makeRaw changes other bits, so the two can run in
 * either order.
 */
#include "line_setup.hpp"

#include <cstdlib>

namespace serial {

namespace {

constexpr std::int32_t kDivisorBase = 115200;

struct Speed {
  std::int32_t rate;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{50, B50},        {75, B75},       {110, B110},     {134, B134},
                             {150, B150},      {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},    {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};

// The standard speed nearest to 115200 / divisor; a tie goes to the lower one.
speed_t nearestSpeed(std::int32_t divisor) {
  const Speed* best = &kSpeeds[0];
  std::int64_t bestDistance = -1;
  for (const Speed& s : kSpeeds) {
    // Compared as rate x divisor against 115200, to stay in integers.
    const std::int64_t distance =
        std::llabs(static_cast<std::int64_t>(s.rate) * divisor - kDivisorBase);
    // Strictly less, over a table in rising order, is what settles ties: divisor 8 puts 9600 and
    // 19200 both 38400 away, and 9600 stays.
    if (bestDistance < 0 || distance < bestDistance) {
      best = &s;
      bestDistance = distance;
    }
  }
  return best->code;
}

bool stageRate(termios& t, std::int32_t rate) {
  if (rate <= 0) return false;
  // Integer division rounds down: 70000 gives 1 and so 115200 baud, while a rate above 115200
  // gives 0 and is refused.
  const std::int32_t divisor = kDivisorBase / rate;
  if (divisor == 0) return false;
  const speed_t speed = nearestSpeed(divisor);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return true;
}

bool stageFrame(termios& t, const LineSettings& line) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (line.dataBits < 5 || line.dataBits > 8) return false;
  if (line.stopBits != 1 && line.stopBits != 2) return false;
  if (line.parity != kParityNone && line.parity != kParityOdd && line.parity != kParityEven) {
    return false;
  }
  // Old frame bits go first, since the new ones are only ORed in.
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
  // With both at zero, read() returns at once, with no bytes when none wait.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

bool stageLine(termios& t, const LineSettings& line) {
  return stageRate(t, line.rate) && stageFrame(t, line);
}

}  // namespace serial
