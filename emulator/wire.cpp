/*
 * Builds packets and takes payloads apart; both directions use checksumText, so they agree on the
 * digits.
 */
#include "wire.hpp"

namespace emulator {

namespace {

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

// "A" is 0x41, and 0xFF ^ 0x41 = 0xBE gives "BE"; an empty payload gives "FF".
std::string checksumText(std::string_view payload) {
  unsigned value = 0xFF;
  for (const char c : payload) value ^= static_cast<unsigned char>(c);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

std::string frame(std::string_view payload, bool withChecksum) {
  std::string packet{kEsc, kHead};
  packet += payload;
  if (withChecksum) packet += checksumText(payload);
  packet += kEsc;
  packet += kTail;
  return packet;
}

// "ABE" splits into "A" with a valid checksum. The body is a view into the payload, whose bytes
// must outlive it.
SplitPayload splitChecksum(std::string_view payload) {
  SplitPayload split{payload, false, false};
  const std::size_t n = payload.size();
  if (n < 2 || !isUpperHex(payload[n - 2]) || !isUpperHex(payload[n - 1])) return split;
  split.body = payload.substr(0, n - 2);
  split.hasChecksum = true;
  split.checksumValid = checksumText(split.body) == payload.substr(n - 2);
  return split;
}

}  // namespace emulator
