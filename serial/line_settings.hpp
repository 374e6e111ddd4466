#pragma once
// The line a CPOPEN asks for, and which of it every system can set: the rate becomes a divisor
// of 115200 and then the nearest standard speed; rate, then frame, are staged in this order,
// and the first invalid value ends the staging (what follows keeps its earlier value and the
// FIFO step is not made).

#include <cstdint>
#include <optional>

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

// The standard speed (50 .. 115200) that `rate` comes to, or none when it is invalid.
std::optional<std::int32_t> standardSpeed(std::int32_t rate);
// Data bits 5..8, stop bits 1 or 2, parity none, odd or even.
bool validFrame(const LineSettings& line);

}  // namespace serial
