/*
 * Converts between the text form of the five colour pairs and their attributes. Parsing starts
 * from the caller's set, splits the text at commas and overwrites only the pairs that are not
 * blank, taking the foreground before the slash and the background after it. Formatting writes all
 * five pairs, so parsing its result does not depend on the set it is applied to.
 */
#include "colour_setting.hpp"

#include <optional>

namespace app {

namespace {

// Indexed by the low three bits of a colour, with the values letterBits gives: 5 is R 4 + B 1,
// "RB".
constexpr std::string_view kLetters[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

int letterBits(char c) {
  switch (c) {
    case 'B':
    case 'b':
      return 1;
    case 'G':
    case 'g':
      return 2;
    case 'R':
    case 'r':
      return 4;
    case 'W':
    case 'w':
      return 7;
    default:
      return 0;  // N, and everything that is no colour
  }
}

// One side of a pair: letters and numbers; everything else is ignored.
int parseSide(std::string_view side) {
  int colour = 0;
  std::size_t i = 0;
  while (i < side.size()) {
    const char c = side[i];
    if (c >= '0' && c <= '9') {
      int number = 0;
      while (i < side.size() && side[i] >= '0' && side[i] <= '9') {
        // Digits stop adding up once the number passes 15, so a long run cannot overflow: "160"
        // stops at 16 and is ignored whole.
        if (number <= 15) number = number * 10 + (side[i] - '0');
        ++i;
      }
      if (number <= 15) colour = number;
      continue;
    }
    // Letters after a number add to it: "1G" gives 1 | 2 = 3.
    colour |= letterBits(c);
    ++i;
  }
  return colour;
}

Attr parsePair(std::string_view pair) {
  const std::size_t slash = pair.find('/');
  const std::string_view fore = pair.substr(0, slash);
  const std::string_view back =
      slash == std::string_view::npos ? std::string_view{} : pair.substr(slash + 1);
  Attr attr;
  attr.fg = static_cast<std::uint8_t>(parseSide(fore));
  attr.bg = static_cast<std::uint8_t>(parseSide(back) & 7);
  if (pair.find('+') != std::string_view::npos) attr.fg |= 8;
  attr.blink = pair.find('*') != std::string_view::npos;
  return attr;
}

bool blank(std::string_view pair) {
  return pair.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

ColourSet parseColourSetting(std::string_view setting, const ColourSet& colours) {
  if (setting.empty()) setting = kDefaultColours;
  ColourSet result = colours;
  std::size_t index = 0;
  // Pairs after the fifth are not read.
  while (index < result.size()) {
    const std::size_t comma = setting.find(',');
    const std::string_view pair = setting.substr(0, comma);
    if (!blank(pair)) result[index] = parsePair(pair);
    if (comma == std::string_view::npos) break;
    setting.remove_prefix(comma + 1);
    ++index;
  }
  return result;
}

std::string formatColourSetting(const ColourSet& colours) {
  std::string out;
  for (const Attr& a : colours) {
    if (!out.empty()) out += ',';
    out += kLetters[a.fg & 7];
    if (a.fg & 8) out += '+';
    if (a.blink) out += '*';
    out += '/';
    out += kLetters[a.bg & 7];
  }
  return out;
}

}  // namespace app
