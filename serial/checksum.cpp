/*
 * Folds a text into a two-digit hexadecimal XOR checksum, and tests single bits of a text's first
 * byte.
 */
#include "serial/checksum.hpp"

#include <cstdint>

#include "runtime/integer_wrap.hpp"

namespace serial {

// Empty text gives "FF"; "A" (0x41) gives 0xFF ^ 0x41 = "BE".
std::string CALCCRC(std::string_view text) {
  std::uint8_t acc = 0xFF;
  for (const char c : text) {
    if (c == '\0') break;
    acc = static_cast<std::uint8_t>(acc ^ static_cast<std::uint8_t>(c));
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[acc >> 4], kDigits[acc & 0x0F]};
}

bool BITAND(std::string_view text, const runtime::Value& bit) {
  const auto byte =
      static_cast<std::int8_t>(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
  const int n = bit.isNumber() ? runtime::wrapTo<std::int16_t>(bit.number()) : 0;
  // The mask keeps the shift within an int's width. For byte 0x80, bits 7 to 31 all read as set.
  const int shifted = byte >> (n & 31);  // arithmetic: the sign bit is copied in
  return (shifted & 1) != 0;
}

}  // namespace serial
