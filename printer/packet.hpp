#pragma once
// Request packets: ESC "P", the payload unchanged, the optional two-character checksum text
// of the payload alone, ESC and the backslash. No escaping and no length field.
//
//   GETCRC(payload)               the checksum text of the payload ("FF" for an empty one).
//   BUILDPACKE(payload, withCrc)  the whole packet, payload length + 6 bytes with the
//                                 checksum text, + 4 without it.

#include <string>
#include <string_view>

namespace printer {

inline constexpr char kEsc = '\x1B';
inline constexpr char kBackslash = '\x5C';
inline constexpr char kEnq = '\x05';

std::string GETCRC(std::string_view payload);

std::string BUILDPACKE(std::string_view payload, bool withCrc);

}  // namespace printer
