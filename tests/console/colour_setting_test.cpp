/*
 * Checks how a colour setting such as "W+/R,N/W" becomes five foreground and background pairs, and
 * how such pairs become text again. The parser takes the present colours as a second argument,
 * because a setting may name just some of the pairs and the rest carry over. The last test goes
 * through Console, where setColour hands back the earlier setting as text and a later call with
 * that text restores it.
 */
#include "app/console/colour_setting.hpp"

#include <gtest/gtest.h>

#include "app/console/console.hpp"
#include "tests/support/scripted_keys.hpp"

namespace app {
namespace {

// The casts are needed because brace initialisation refuses to narrow an int to a byte.
constexpr Attr A(int fg, int bg, bool blink = false) {
  return Attr{static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg), blink};
}

const ColourSet kDefault = {A(7, 0), A(0, 7), A(0, 0), A(0, 0), A(0, 7)};

// B is 1, G is 2, R is 4 and W is 7; letters on one side combine, so GR is 6, and "+" adds 8, so
// W+ is 15. A "*" on either side makes the pair blink. Backgrounds keep just the low three bits:
// 12 becomes 4. In "R/G/B" the G and B both land in the background and give 3. An empty setting
// restores the defaults, whereas an empty pair keeps its present value.
TEST(ColourSetting, ParsesPairsOnTopOfTheCurrentColours) {
  // Five different pairs, none of them a default, so a pair that should have been kept cannot be
  // mistaken for one that was reset or moved.
  const ColourSet start = {A(1, 2), A(3, 4), A(5, 6), A(9, 1), A(14, 3)};
  struct Case {
    const char* setting;
    ColourSet expected;
  } cases[] = {
      {"", kDefault},
      {"W/N,N/W,N,N,N/W", kDefault},
      {"R/N", {A(4, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"W+/R", {A(15, 4), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"R*/N", {A(4, 0, true), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"R+*/N", {A(12, 0, true), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"N/W*", {A(0, 7, true), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},  // anywhere in the pair
      {"W+", {A(15, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},         // no "/": on black
      {"0/7", {A(0, 7), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"15/1", {A(15, 1), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"BG/RB,GR/B", {A(3, 5), A(6, 1), A(5, 6), A(9, 1), A(14, 3)}},
      {"gr/w", {A(6, 7), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {",N/R", {A(1, 2), A(0, 4), A(5, 6), A(9, 1), A(14, 3)}},  // empty pair keeps its value
      {"R,,,,G", {A(4, 0), A(3, 4), A(5, 6), A(9, 1), A(2, 0)}},
      {"R,G,B,W,N,RB", {A(4, 0), A(2, 0), A(1, 0), A(7, 0), A(0, 0)}},  // a sixth is ignored
      {" R x/ ?G ", {A(4, 2), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},    // stray characters
      {"X/Y", {A(0, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},          // no colour: black
      {"16/99", {A(0, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},        // out of range: ignored
      {"99999999999999999999/3", {A(0, 3), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"R/12", {A(4, 4), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},  // no bright backgrounds
      {"/", {A(0, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},
      {"R/G/B", {A(4, 3), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},  // a second "/" is ignored
      {"W 3", {A(3, 0), A(3, 4), A(5, 6), A(9, 1), A(14, 3)}},    // a number replaces letters
  };
  for (const auto& c : cases) {
    const ColourSet got = parseColourSetting(c.setting, start);
    // Compared field by field so that a failure names the pair and the part that differs.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].fg, c.expected[i].fg) << '"' << c.setting << "\" pair " << i;
      EXPECT_EQ(got[i].bg, c.expected[i].bg) << '"' << c.setting << "\" pair " << i;
      EXPECT_EQ(got[i].blink, c.expected[i].blink) << '"' << c.setting << "\" pair " << i;
    }
  }
}

TEST(ColourSetting, FormattedTextParsesBackToTheSameColours) {
  // The second set covers bright, blinking and bright black colours. The third must be written out
  // pair by pair, since an empty text would parse to kDefault.
  const ColourSet sets[] = {kDefault,
                            {A(15, 4), A(12, 0, true), A(3, 5), A(6, 1), A(8, 7)},
                            {A(0, 0), A(0, 0), A(0, 0), A(0, 0), A(0, 0)}};
  for (const auto& s : sets) {
    // Parsed on top of an empty set, not of s, so a coloured pair missing from the text could not
    // be filled in from the expected values.
    const ColourSet back = parseColourSetting(formatColourSetting(s), {});
    EXPECT_EQ(back, s) << formatColourSetting(s);
  }
  EXPECT_EQ(formatColourSetting(kDefault), "W/N,N/W,N/N,N/N,N/W");
}

TEST(ColourSetting, SetReturnsThePreviousSettingWhichRestoresIt) {
  runtime::ManualTickClock clock;
  test_support::ScriptedKeys keys(clock);
  Console console(clock, keys);
  console.setColour("GR/B,W+/R");
  // "R/N" replaces the first pair alone, but the returned text describes the full set from before
  // the call.
  const std::string before = console.setColour("R/N");
  console.writeAt(0, 0, "r");
  console.setColour(before);
  console.writeAt(0, 1, "b");
  EXPECT_EQ(console.screen().at(0, 0).attr, A(4, 0));
  EXPECT_EQ(console.screen().at(0, 1).attr, A(6, 1));
  // The second pair does not affect writeAt, so it is read back from the setting's text.
  EXPECT_EQ(parseColourSetting(console.colour(), {})[1], A(15, 4));
  // Formatting the same colours gives the same text, so the restored setting can be compared as a
  // string.
  EXPECT_EQ(console.setColour(""), before);
  console.writeAt(0, 2, "d");
  EXPECT_EQ(console.screen().at(0, 2).attr, A(7, 0));
}

}  // namespace
}  // namespace app
