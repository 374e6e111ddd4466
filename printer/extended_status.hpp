#pragma once
// The extended-status reply into the status vector, without any I/O.
//
//   decodeExtendedStatus(reply, vector)
//       `reply` is the text as read, tail included. Its fields (after the "#" and the letter,
//       split at ";" before "/") are n in number: n > 25 is the seven-rate layout, otherwise
//       the six-rate one. With n >= 24 every slot the reply feeds is written (5, 8, 9, 13..16,
//       18; the arrays of 12 and 14 resized and refilled in place) and the result is true.
//       With fewer fields the layout cannot be filled: false, and the vector is untouched.

#include <cstddef>
#include <string_view>

#include "runtime/value.hpp"

namespace printer {

// Fields before the rates (9), six rates, then the six-rate fields 16 to 24.
inline constexpr std::size_t kExtendedStatusMinFields = 24;
inline constexpr std::size_t kSevenRateMinFields = 26;

bool decodeExtendedStatus(std::string_view reply, runtime::Value& vector);

}  // namespace printer
