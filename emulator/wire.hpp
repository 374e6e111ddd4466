#pragma once
// The printer's side of the framing: ESC "P" payload [checksum text] ESC "\".
//
//   checksumText(payload)  0xFF XORed with every payload byte, as two upper-case hex digits.
//   frame(payload, crc)    the framed packet, with the checksum text when `crc` is true.
//   splitChecksum(payload) the payload without a trailing checksum text, and whether one was
//                          there: the last two bytes count as a checksum only when they are
//                          upper-case hex digits; `valid` says whether they match the rest.

#include <string>
#include <string_view>

namespace emulator {

inline constexpr char kEsc = '\x1B';
inline constexpr char kHead = 'P';
inline constexpr char kTail = '\x5C';
inline constexpr char kEnq = '\x05';

std::string checksumText(std::string_view payload);

std::string frame(std::string_view payload, bool withChecksum);

struct SplitPayload {
  std::string_view body;       // the payload less its checksum text, if it had one
  bool hasChecksum = false;    // the last two bytes are upper-case hex digits
  bool checksumValid = false;  // ... and they equal the checksum text of `body`
};

SplitPayload splitChecksum(std::string_view payload);

}  // namespace emulator
