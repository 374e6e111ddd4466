#pragma once
// The serial module's two stateless helpers.
//
//   CALCCRC(text)        0xFF XORed with every byte up to the first 0x00, as two upper-case
//                        hexadecimal digits, high nibble first ("abc" gives "9F").
//   BITAND(text, bit)    bit `bit` of the first byte, taken as a signed byte shifted right
//                        arithmetically by (bit AND 31); an empty text is false for every bit;
//                        a bit number that is not a number counts as 0.

#include <string>
#include <string_view>

#include "runtime/value.hpp"

namespace serial {

std::string CALCCRC(std::string_view text);

bool BITAND(std::string_view text, const runtime::Value& bit = {});

}  // namespace serial
