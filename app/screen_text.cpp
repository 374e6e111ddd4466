/*
 * Converts UTF-8 into one byte per character for the screen: ASCII passes through, characters
 * listed in kLetters get their table byte, and any other character becomes '?'.
 */
#include "app/screen_text.hpp"

#include <utility>

namespace app {

namespace {

// The letters the program's texts use.
constexpr std::pair<char32_t, char> kLetters[] = {
    {U'ó', '\xA2'}, {U'ę', '\xA9'}, {U'ł', '\x88'}, {U'ą', '\xA5'}, {U'ć', '\x86'},
    {U'ś', '\x98'}, {U'ż', '\xBE'}, {U'ń', '\xE4'}, {U'─', '\xC4'},
};

}  // namespace

std::string screenText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += utf8[i++];
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead byte's payload bits: for ó (C3 B3), 0xC3 & 0x1F is 3, and 3 << 6 |
    // 0x33 gives 0xF3.
    char32_t code = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    char byte = '?';
    for (const auto& [letter, cp852] : kLetters)
      if (letter == code) byte = cp852;
    out += byte;
  }
  return out;
}

// count must not be negative: the cast would turn it into a huge length.
std::string rule(int count) {
  return std::string(static_cast<std::size_t>(count), '\xC4');
}

}  // namespace app
