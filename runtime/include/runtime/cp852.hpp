#pragma once
// Code page 852, the screen's character set: every byte to Unicode and back, UTF-8 text to
// screen bytes and back, and a plain-ASCII stand-in for terminals that cannot show Unicode.
//
//   cp852ToUnicode(b)     the character of byte b; 0x00..0x7F are ASCII (controls included).
//   unicodeToCp852(u)     the byte of character u, or nullopt when code page 852 lacks it.
//   cp852ToAscii(b)       a printable ASCII stand-in: letters without their diacritics,
//                         "-" "|" "+" for lines and corners, "?" for controls.
//   utf8ToCp852(text)     UTF-8 to screen bytes; characters the code page lacks (and broken
//                         UTF-8) become "?".
//   cp852ToUtf8(bytes)    screen bytes to UTF-8.
//   appendUtf8(out, u)    the UTF-8 bytes of character u, appended to out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

char32_t cp852ToUnicode(std::uint8_t byte);
std::optional<std::uint8_t> unicodeToCp852(char32_t ch);
char cp852ToAscii(std::uint8_t byte);
std::string utf8ToCp852(std::string_view text);
std::string cp852ToUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t ch);

}  // namespace runtime
