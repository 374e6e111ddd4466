/*
 * Checks prompt menus: addPrompt draws and registers a prompt, and menu() moves a highlighted bar
 * over the registered ones until a key chooses or gives up. Its result counts prompts from 1 in
 * the order they were added, with 0 for no choice. Keys come from two sources, the scripted
 * keyboard and the text queued with stuffKeys, and the queued text is read first. The tests look
 * at the result, at the keys left unread and at the screens kept when the keyboard was asked for a
 * key.
 */
#include <gtest/gtest.h>

#include "console_fixture.hpp"

namespace app {
namespace {

// Where a prompt stands and its text; the column is 1 for all of them.
struct MenuPrompt {
  int row;
  const char* text;
};

// The texts are padded to 46 characters, the width the cell checks rely on. Row 7 is left out, so
// moving from the third prompt to the fourth has to follow the order of adding, not the row below.
constexpr MenuPrompt kPrompts[] = {
    {4, "1. Wybor COMu                                 "},
    {5, "2. Programowanie nowych stawek vat 23, 8, 0, 5"},
    {6, "3. Odczyt stawek vat                          "},
    {8, "4. Powrot do starych stawek vat    22, 7, 0, 3"},
    {9, "5. Pomoc                                      "},
};

void addPrompts(Console& console) {
  for (const auto& p : kPrompts) console.addPrompt(p.row, 1, p.text);
}

// Which prompts a screen shows in the highlighted colour (1-based), checked on every cell.
std::vector<int> highlightedPrompts(const Screen& screen, Attr highlight, Attr standard) {
  // Returns a list and not a single number, so that two bars at once, or none, fail the
  // comparison.
  std::vector<int> found;
  for (int i = 0; i < 5; ++i) {
    // The first cell stands for the prompt; the loop then requires the other 45 to match it, which
    // catches a bar that is too short.
    const Attr first = screen.at(kPrompts[i].row, 1).attr;
    for (int c = 1; c <= 46; ++c) {
      EXPECT_EQ(screen.at(kPrompts[i].row, c).attr, first) << "prompt " << i + 1 << " col " << c;
      EXPECT_EQ(screen.at(kPrompts[i].row, c).ch,
                static_cast<std::uint8_t>(kPrompts[i].text[c - 1]));
    }
    if (first == highlight) {
      found.push_back(i + 1);
    } else {
      EXPECT_EQ(first, standard) << "prompt " << i + 1;
    }
  }
  return found;
}

// Up and Left go back, Down and Right go forward, and both stop at the ends. Enter, PgUp and PgDn
// choose the prompt under the bar: from 2, Right moves to 3 and PgDn returns 3. A digit chooses
// its prompt without Enter, and keys that match nothing are skipped.
TEST(Menu, KeysMoveTheBarAndChoose) {
  struct Case {
    int first;
    std::vector<int> keys;
    int result;
    // Taken before the last key acts, so {1, '4'} returns 4 with the bar still on 1.
    int barAtLastKey;
  } cases[] = {
      {1, {kKeyEnter}, 1, 1},
      {3, {kKeyEnter}, 3, 3},
      {1, {kKeyDown, kKeyDown, kKeyEnter}, 3, 3},
      {1, {kKeyUp, kKeyEnter}, 1, 1},               // no wrap at the top
      {5, {kKeyDown, kKeyRight, kKeyEnter}, 5, 5},  // nor at the bottom
      {2, {kKeyRight, kKeyPgDn}, 3, 3},
      {4, {kKeyLeft, kKeyPgUp}, 3, 3},
      {2, {kKeyEnd, kKeyEnter}, 5, 5},
      {4, {kKeyHome, kKeyEnter}, 1, 1},
      {3, {kKeyEsc}, 0, 3},
      {5, {kKeyUp, kKeyEsc}, 0, 4},
      {1, {'4'}, 4, 1},
      {2, {'x', kKeyBackspace, '5'}, 5, 2},
      {0, {kKeyEnter}, 1, 1},  // out of range: the first prompt
      {9, {kKeyEnter}, 1, 1},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    addPrompts(f.console);
    for (const int k : c.keys) f.keys.press(k);
    const int result = f.console.menu(c.first);
    EXPECT_EQ(result, c.result) << "first " << c.first << ", " << c.keys.size() << " keys";
    EXPECT_EQ(f.keys.pending(), 0u);
    EXPECT_EQ(f.console.lastKey(), c.keys.back());
    ASSERT_EQ(f.keys.shown().size(), c.keys.size());
    EXPECT_EQ(highlightedPrompts(f.keys.lastShown(), kBlackOnWhite, kWhiteOnBlack),
              std::vector<int>{c.barAtLastKey})
        << "first " << c.first;
  }
}

// Leading blanks do not count: "  Alpha" answers to a and " tail" to t. The blank fifth prompt has
// no such character and must not upset the search.
TEST(Menu, FirstNonBlankCharacterChoosesCaseBlind) {
  struct Case {
    int key;
    int result;
  } cases[] = {{'a', 1}, {'A', 1}, {'B', 2}, {'g', 3}, {'G', 3}, {'t', 4}};
  for (const auto& c : cases) {
    ConsoleFixture f;
    f.console.addPrompt(1, 0, "  Alpha");
    f.console.addPrompt(2, 0, "beta");
    f.console.addPrompt(3, 0, "Gamma");
    f.console.addPrompt(4, 0, " tail");
    f.console.addPrompt(5, 0, "    ");
    f.keys.press(c.key);
    EXPECT_EQ(f.console.menu(1), c.result) << static_cast<char>(c.key);
    // One screen means the letter chose by itself, with no Enter asked for.
    EXPECT_EQ(f.keys.shown().size(), 1u);
  }
}

TEST(Menu, PromptsShowAtOnceInTheStandardColour) {
  ConsoleFixture f;
  f.console.setColour("R/N,W+/B");
  f.console.addPrompt(4, 1, kPrompts[0].text);
  // Read before menu() runs: adding a prompt is enough to draw it.
  EXPECT_EQ(f.text(4, 1, 46), kPrompts[0].text);
  EXPECT_EQ(f.attr(4, 1), (Attr{4, 0, false}));
  f.console.addPrompt(5, 1, kPrompts[1].text);
  f.keys.press(kKeyDown).press(kKeyEnter);
  EXPECT_EQ(f.console.menu(1), 2);
  ASSERT_EQ(f.keys.shown().size(), 2u);
  // Column 46 is the last cell of the prompt, so the bar is seen to cover its full width; the
  // screen after Down shows the old prompt back in the first pair.
  EXPECT_EQ(f.keys.shown()[0].at(4, 46).attr, (Attr{15, 1, false}));
  EXPECT_EQ(f.keys.shown()[0].at(5, 1).attr, (Attr{4, 0, false}));
  EXPECT_EQ(f.keys.shown()[1].at(4, 1).attr, (Attr{4, 0, false}));
  EXPECT_EQ(f.keys.shown()[1].at(5, 46).attr, (Attr{15, 1, false}));
}

TEST(Menu, QueuedEnterChoosesTheFirstHighlightedPrompt) {
  ConsoleFixture f;
  f.keys.pressWhenAsked('5');  // must stay unread
  addPrompts(f.console);
  f.console.stuffKeys("\r");
  EXPECT_EQ(f.console.menu(1), 1);
  // The queued Enter ended the menu before the keyboard was asked, so the '5' is still waiting.
  EXPECT_EQ(f.keys.pending(), 1u);
  EXPECT_EQ(f.console.lastKey(), kKeyEnter);
}

TEST(Menu, StuffKeysReplacesWhatWasQueuedBefore) {
  ConsoleFixture f;
  addPrompts(f.console);
  f.console.stuffKeys("4");
  f.console.stuffKeys("\x18\r");  // Down, Enter
  // The bar starts on 2, Down takes it to 3 and Enter chooses it. Had the earlier "4" survived,
  // the result would be 4.
  EXPECT_EQ(f.console.menu(2), 3);
  EXPECT_TRUE(f.keys.shown().empty());
}

TEST(Menu, PromptsAreUsedUpByARun) {
  ConsoleFixture f;
  addPrompts(f.console);
  f.keys.press(kKeyEnter);
  EXPECT_EQ(f.console.menu(2), 2);
  f.console.addPrompt(12, 0, "x. only");
  f.keys.press(kKeyEnd).press(kKeyEnter);
  // End goes to the last registered prompt, which is the new one, number 1. If the first five were
  // still there, this would return 6.
  EXPECT_EQ(f.console.menu(1), 1);
  EXPECT_EQ(f.console.menu(1), 0);  // nothing registered
}

// Keys typed before the menu was shown may move the bar, but not choose a prompt that asks
// for a fresh key; a key pressed after it was shown, or queued by the program, may.
TEST(Menu, FreshKeyPromptIgnoresKeysTypedAhead) {
  // In the second case Down, typed ahead, still moves the bar to 2, but the Enter after it is
  // dropped and Esc ends the menu with 0. In the last case the early '2' is dropped and the later
  // one chooses.
  struct Case {
    const char* name;
    std::vector<int> ahead;  // typed before the menu
    std::vector<int> asked;  // pressed once it is shown
    int result;
    int bar;
  } cases[] = {
      {"hot key typed ahead", {'2'}, {'3'}, 3, 3},
      {"Enter typed ahead on it", {kKeyDown, kKeyEnter}, {kKeyEsc}, 0, 2},
      {"the other prompts take typed-ahead keys", {'3'}, {}, 3, 3},
      {"pressed once shown", {}, {'2'}, 2, 2},
      {"typed ahead, then pressed", {'2'}, {'2'}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleFixture f;
    f.console.addPrompt(1, 0, "1. one");
    f.console.addPrompt(2, 0, "2. two", Choice::kFreshKey);
    f.console.addPrompt(3, 0, "3. three");
    for (const int k : c.ahead) f.keys.press(k);
    for (const int k : c.asked) f.keys.pressWhenAsked(k);
    EXPECT_EQ(f.console.menu(1), c.result);
    EXPECT_EQ(f.keys.pending(), 0u);
    // Prompts 1 to 3 stand on rows 1 to 3, so bar serves as the row. This is the screen after the
    // menu has ended, where a hot key has already drawn the bar to its prompt.
    EXPECT_EQ(f.attr(c.bar, 0), kBlackOnWhite);
  }
  // A key that arrives after the menu is shown, and the program's own queued Enter.
  ConsoleFixture late;
  late.console.addPrompt(1, 0, "1. one", Choice::kFreshKey);
  late.keys.press('1', 3);
  EXPECT_EQ(late.console.menu(1), 1);
  ConsoleFixture queued;
  queued.console.addPrompt(1, 0, "1. one", Choice::kFreshKey);
  queued.console.stuffKeys("\r");
  EXPECT_EQ(queued.console.menu(1), 1);
}

TEST(Menu, StopEndsTheMenuAsEsc) {
  ConsoleFixture f;
  addPrompts(f.console);
  EXPECT_EQ(f.console.menu(2), 0);  // the script is used up: the keyboard is gone
  EXPECT_TRUE(f.console.stopRequested());
  // The stop is recorded as Esc, so code that looks at lastKey() later sees the same as after a
  // real Esc.
  EXPECT_EQ(f.console.lastKey(), kKeyEsc);
  ConsoleFixture g;
  addPrompts(g.console);
  // Due at tick 5, but the stop comes at tick 2 while the menu is waiting, so the key is left
  // unread.
  g.keys.press(kKeyDown, 5);
  g.clock.onWait([&](std::uint32_t tick) {
    if (tick == 2) g.clock.requestStop();
  });
  EXPECT_EQ(g.console.menu(1), 0);
  EXPECT_TRUE(g.console.stopRequested());
  EXPECT_EQ(g.keys.pending(), 1u);
}

}  // namespace
}  // namespace app
