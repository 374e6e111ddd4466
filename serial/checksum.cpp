#include "serial/checksum.hpp"

#include <cmath>
#include <cstdint>

namespace serial {

std::string CALCCRC(std::string_view text) {
  std::uint8_t acc = 0xFF;
  for (const char c : text) {
    if (c == '\0') break;
    acc = static_cast<std::uint8_t>(acc ^ static_cast<std::uint8_t>(c));
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[acc >> 4], kDigits[acc & 0x0F]};
}

namespace {

// A number taken as a 16-bit signed integer, the way the module reads all its numbers.
std::int16_t asInt16(double number) {
  if (!std::isfinite(number)) return 0;
  const double truncated = std::trunc(std::fmod(number, 65536.0));
  const auto wrapped = static_cast<std::int32_t>(truncated) & 0xFFFF;
  return static_cast<std::int16_t>(wrapped >= 0x8000 ? wrapped - 0x10000 : wrapped);
}

}  // namespace

bool BITAND(std::string_view text, const runtime::Value& bit) {
  const auto byte =
      static_cast<std::int8_t>(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
  const int n = bit.isNumber() ? asInt16(bit.number()) : 0;
  const int shifted = byte >> (n & 31);  // arithmetic: the sign bit is copied in
  return (shifted & 1) != 0;
}

}  // namespace serial
