#pragma once
// Colour settings: up to five pairs "fore/back" separated by commas, in the order standard,
// highlighted, border, background, unselected.
//
//   A side is made of colour letters N B G R W (added together, so "BG" cyan, "RB" magenta,
//   "GR" brown; lower case too) or a number 0..15 (a number replaces the letters before it;
//   a number above 15 is ignored). "+" anywhere in a pair makes the foreground bright, "*"
//   makes it blink; every other character is ignored. A side with no colour is black, so a
//   pair without "/" is on black. An empty pair, and the pairs after the last comma, keep
//   their value. A background number 8..15 gives its dark colour (backgrounds cannot be
//   bright).

#include <array>
#include <string>
#include <string_view>

#include "app/console/screen.hpp"

namespace app {

using ColourSet = std::array<Attr, 5>;

inline constexpr std::string_view kDefaultColours = "W/N,N/W,N,N,N/W";

// Applies `setting` on top of `colours`; the empty setting gives the default.
ColourSet parseColourSetting(std::string_view setting, const ColourSet& colours);

// The setting as text that parses back to the same colours ("W+/R,N/W,N/N,N/N,N/W").
std::string formatColourSetting(const ColourSet& colours);

}  // namespace app
