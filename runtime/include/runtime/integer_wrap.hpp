#pragma once
// Numbers taken as the integers of a register, the way the serial module reads them.
//
//   wrapTo<Int>(number)   the fraction dropped, then wrapped into Int's bits as a register of
//                         that width would hold it (70000 as int16 is 4464, -1 as uint16 is
//                         65535); a number that is not finite gives 0.

#include <cmath>
#include <cstdint>

namespace runtime {

template <typename Int>
Int wrapTo(double number) {
  if (!std::isfinite(number)) return 0;
  const double modulus = std::ldexp(1.0, static_cast<int>(sizeof(Int) * 8));
  double reduced = std::fmod(std::trunc(number), modulus);
  if (reduced < 0) reduced += modulus;
  return static_cast<Int>(static_cast<std::uint64_t>(reduced));
}

}  // namespace runtime
