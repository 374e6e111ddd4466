/*
 * Pins the packet format to exact bytes: ESC "P", the payload, an optional two-character checksum,
 * then ESC and the backslash. Expected packets are written out as literals, so a change in framing
 * or checksum shows as a byte difference.
 */
#include "printer/packet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "serial/checksum.hpp"

namespace printer {
namespace {

using namespace std::string_literals;

// The packet's checksum is the serial module's (its worked examples: CALCCRC's test), over the
// payload exactly as it goes out.
TEST(GETCRC, IsTheSerialModulesChecksumOfThePayload) {
  // The s suffix keeps the zero byte inside "ab\0cd"; a plain literal would end there. The bytes
  // above 0x7F show whether a signed char upsets the sum.
  for (const std::string& payload :
       {"7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/"s, ""s, "ab\0cd"s, "\x80\x01"s})
    EXPECT_EQ(GETCRC(payload), serial::CALCCRC(payload)) << payload;
}

// Some literals are split after \x50 because a hex escape swallows following hex digits such as
// "a" or "7".
TEST(BUILDPACKE, FramesPayloadsByteForByte) {
  struct Case {
    std::string payload;
    bool withCrc;
    std::string expected;
  } cases[] = {
      {"1#e", true, "\x1B\x50\x31\x23\x65\x38\x38\x1B\x5C"},
      {"", true, "\x1B\x50\x46\x46\x1B\x5C"},
      {"", false, "\x1B\x50\x1B\x5C"},
      {"#u", false, "\x1B\x50\x23\x75\x1B\x5C"},
      {"a\x1B\\b", false,
       "\x1B\x50"
       "a\x1B\\b"
       "\x1B\x5C"},  // no escaping inside
      {"7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/", true,
       "\x1B\x50"
       "7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/A0\x1B\x5C"},
  };
  for (const auto& c : cases) {
    const std::string packet = BUILDPACKE(c.payload, c.withCrc);
    EXPECT_EQ(packet, c.expected) << c.payload;
    // Framing adds four bytes and the checksum two: "1#e" becomes 3 + 6 = 9.
    EXPECT_EQ(packet.size(), c.payload.size() + (c.withCrc ? 6u : 4u));
  }
}

TEST(BUILDPACKE, NewRatePacketOnTheWire) {
  // 42 payload bytes plus 6 make 48; 0x41 0x30 is the checksum "A0".
  const unsigned char wire[] = {0x1B, 0x50, 0x37, 0x24, 0x70, 0x32, 0x33, 0x2E, 0x30, 0x30,
                                0x2F, 0x38, 0x2E, 0x30, 0x30, 0x2F, 0x30, 0x2E, 0x30, 0x30,
                                0x2F, 0x35, 0x2E, 0x30, 0x30, 0x2F, 0x39, 0x39, 0x2E, 0x39,
                                0x39, 0x2F, 0x39, 0x39, 0x2E, 0x39, 0x39, 0x2F, 0x39, 0x38,
                                0x2E, 0x39, 0x39, 0x2F, 0x41, 0x30, 0x1B, 0x5C};
  EXPECT_EQ(BUILDPACKE("7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/", true),
            std::string(reinterpret_cast<const char*>(wire), sizeof wire));
}

}  // namespace
}  // namespace printer
