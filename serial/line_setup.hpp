#pragma once
// Line settings as termios values. The rate is turned into a divisor of 115200 and then into
// the nearest standard speed; rate, then frame, are staged in this order, and the first invalid
// value ends the staging: what follows keeps its earlier value and the FIFO step is not made.

#include <termios.h>

#include <cstdint>

namespace serial {

// Parity codes, as the line control register takes them.
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 8;
inline constexpr int kParityEven = 24;

// Option bits.
inline constexpr std::uint16_t kWaitCts = 0x01;
inline constexpr std::uint16_t kWaitDsr = 0x02;
inline constexpr std::uint16_t kHoldRts = 0x04;
inline constexpr std::uint16_t kHoldDtr = 0x08;

struct LineSettings {
  std::int32_t rate = 9600;
  int parity = kParityNone;
  int dataBits = 8;
  int stopBits = 1;
  std::uint16_t options = 0;
  bool fifoWanted = true;
};

// Byte transport without any processing and reads that never wait in the kernel; size,
// parity, stop bits and speed stay as they were.
void makeRaw(termios& t);

// Stages rate and frame into `t`; true when both were valid (the FIFO step comes next).
bool stageLine(termios& t, const LineSettings& line);

}  // namespace serial
