#pragma once
// The line the emulator serves on, a pty or a real port alike: raw bytes at 9600 baud, 8N1
// without flow control, and reads that return at once with what is there.

#include <termios.h>

namespace emulator {

inline termios rawLine(termios t) {
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  return t;
}

}  // namespace emulator
