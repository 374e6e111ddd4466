/*
 * Makes a change's id from 16 random bytes, written as lower-case hex.
 */
#include "records/change_id.hpp"

#include "records/random_bytes.hpp"

namespace app {

std::optional<std::string> newChangeId(std::string& why, const RandomSource& random) {
  unsigned char bytes[16] = {};
  if (auto failure = random ? random(bytes, sizeof bytes) : randomBytes(bytes, sizeof bytes)) {
    why = *failure;
    return std::nullopt;
  }
  // The masks keep the random low bits: 0xFF becomes 0x4F here and 0xBF below.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    // Hyphens before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

}  // namespace app
