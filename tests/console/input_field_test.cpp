/*
 * Drives editField with scripted keys and checks which key ended the edit, what the accept
 * callback was asked and what value and cells remain. Filling the last position, or leaving after
 * a change, runs the callback; a refusal keeps the field open, and the edit goes on with the next
 * key. Esc and a stop request leave without asking it. The return value is the ending key, so the
 * text is fetched separately with fieldValue().
 */
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace app {
namespace {

// The port field: one digit, 1 to 4 valid; every check is recorded.
struct PortField {
  std::vector<std::string> checked;
  InputField field(const std::string& value = "1") {
    InputField f;
    f.row = 4;
    f.col = 56;
    f.value = value;
    f.picture = "9";
    // The callback holds a pointer to this PortField, which therefore has to outlive the returned
    // field and stay where it is.
    f.accept = [this](const std::string& text) {
      checked.push_back(text);
      // This compares text, not numbers: "10" would pass as well. The one-digit picture is what
      // makes it a range check.
      return text >= "1" && text <= "4";
    };
    return f;
  }
};

// After '9', Enter and Esc the callback has seen "9" twice, once on typing and once on Enter, and
// the value is still "9". Esc does not bring back the "1", so a caller must look at the returned
// key before using the value.
TEST(InputField, PathsThroughTheDigitField) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int endKey;
    std::vector<std::string> checked;
    std::string value;
  } cases[] = {
      {"a digit fills and ends", {'2'}, '2', {"2"}, "2"},
      {"a refused digit keeps it open", {'7', kKeyEsc}, kKeyEsc, {"7"}, "7"},
      {"then a good one ends it", {'7', '3'}, '3', {"7", "3"}, "3"},
      {"Esc ends without the check", {kKeyEsc}, kKeyEsc, {}, "1"},
      {"Enter unchanged: no check", {kKeyEnter}, kKeyEnter, {}, "1"},
      {"Enter after a refused digit checks again",
       {'9', kKeyEnter, kKeyEsc},
       kKeyEsc,
       {"9", "9"},
       "9"},
      {"letters are not digits", {'x', ' ', '4'}, '4', {"4"}, "4"},
      {"the same digit counts as typed", {'1'}, '1', {"1"}, "1"},
      {"Down ends like Enter", {'0', kKeyDown, '2'}, '2', {"0", "0", "2"}, "2"},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    PortField port;
    for (const int k : c.keys) f.keys.press(k);
    EXPECT_EQ(f.console.editField(port.field()), c.endKey) << c.name;
    EXPECT_EQ(f.console.lastKey(), c.endKey) << c.name;
    EXPECT_EQ(port.checked, c.checked) << c.name;
    EXPECT_EQ(f.console.fieldValue(), c.value) << c.name;
    EXPECT_EQ(f.keys.pending(), 0u) << c.name;
    // One kept screen per key: ignored letters were also read one at a time, and nothing was asked
    // for after the ending key.
    EXPECT_EQ(f.keys.shown().size(), c.keys.size()) << c.name;
  }
}

TEST(InputField, ShownInTheHighlightedColourWhileEdited) {
  ConsoleFixture f;
  PortField port;
  // The second pair colours the field during the edit and the fifth afterwards; all pairs in use
  // differ, so a mix-up is visible.
  f.console.setColour("W/N,W+/B,N,N,GR/N");
  f.console.writeAt(4, 50, "COM =");
  // Placed away from the field, to show later that the edit puts the cursor back.
  f.console.setCursor(0, 0);
  f.keys.press('8').press('3');
  EXPECT_EQ(f.console.editField(port.field("2")), '3');
  ASSERT_EQ(f.keys.shown().size(), 2u);
  const Screen& first = f.keys.shown()[0];
  EXPECT_EQ(first.at(4, 56), (Cell{'2', Attr{15, 1, false}}));
  // The neighbours on both sides keep their colour, so the highlight is as wide as the picture,
  // one cell.
  EXPECT_EQ(first.at(4, 55), (Cell{' ', kWhiteOnBlack}));
  EXPECT_EQ(first.at(4, 57), (Cell{' ', kWhiteOnBlack}));
  EXPECT_TRUE(first.cursorVisible);
  EXPECT_EQ(first.cursorRow, 4);
  EXPECT_EQ(first.cursorCol, 56);
  EXPECT_EQ(f.keys.shown()[1].at(4, 56), (Cell{'8', Attr{15, 1, false}}));  // still open
  // A refused digit leaves the cursor on its position, ready to be typed over.
  EXPECT_EQ(f.keys.shown()[1].cursorCol, 56);
  // Afterwards: the value in the unselected colour, the cursor as it was and hidden.
  EXPECT_EQ(f.screen().at(4, 56), (Cell{'3', Attr{6, 0, false}}));
  EXPECT_EQ(f.text(4, 50, 5), "COM =");
  EXPECT_FALSE(f.screen().cursorVisible);
  EXPECT_EQ(f.console.cursorRow(), 0);
  EXPECT_EQ(f.console.cursorCol(), 0);
}

// "12" starts as "12 " in a field three wide, and typing overwrites. In the first case 3 and 4
// give "34 " and Backspace blanks the 4. In the last one the picture refuses '1', q gives "q2 ",
// the second Left stops at the start and z gives "z2 ". "!" turns letters into capitals, "A" keeps
// their case.
TEST(InputField, LongerFieldsEditInPlace) {
  struct Case {
    std::string picture;
    std::vector<int> keys;
    std::string value;
  } cases[] = {
      {"999", {'3', '4', kKeyBackspace, kKeyEnter}, "3  "},
      {"999", {kKeyEnd, '5'}, "125"},  // End goes after the last character
      {"999", {kKeyRight, '7', kKeyHome, '8', kKeyEnter}, "87 "},
      {"999", {'9', '8', '7'}, "987"},  // filling the last position ends it
      {"!!!", {'a', 'b', kKeyEnter}, "AB "},
      {"AAA", {'1', 'q', kKeyLeft, kKeyLeft, 'z', kKeyEnter}, "z2 "},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    std::vector<std::string> checked;
    InputField field{10, 5, "12", c.picture, [&](const std::string& t) {
                       checked.push_back(t);
                       return true;
                     }};
    for (const int k : c.keys) f.keys.press(k);
    f.console.editField(field);
    EXPECT_EQ(f.console.fieldValue(), c.value) << c.picture;
    // Asked once, at the end, with the padded text: moving about and typing before the last
    // position do not call it.
    EXPECT_EQ(checked, std::vector<std::string>{c.value}) << c.picture;
    EXPECT_EQ(f.text(10, 5, 3), c.value);
    EXPECT_EQ(f.keys.pending(), 0u) << c.picture;
  }
}

TEST(InputField, StopEndsTheEditAsEscWithoutTheCheck) {
  ConsoleFixture f;
  PortField port;
  f.keys.press('9');
  EXPECT_EQ(f.console.editField(port.field()), kKeyEsc);  // then the script runs out
  EXPECT_TRUE(f.console.stopRequested());
  // The "9" was refused when typed; the stop does not submit it a second time.
  EXPECT_EQ(port.checked, std::vector<std::string>{"9"});
}

}  // namespace
}  // namespace app
