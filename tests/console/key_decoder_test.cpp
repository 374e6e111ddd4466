#include "app/console/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "runtime/cp852.hpp"

namespace app {
namespace {

// What an xterm sends in application mode, as terminfo names it.
KeyDecoder xterm(bool utf8 = true) {
  return KeyDecoder({{"\x1bOA", kKeyUp},
                     {"\x1bOB", kKeyDown},
                     {"\x1bOH", kKeyHome},
                     {"\x1b[5~", kKeyPgUp},
                     {"\x7f", kKeyBackspace}},
                    utf8);
}

// The keys of `bytes` arriving at once; then, no more coming, what is held.
std::vector<int> keysOf(KeyDecoder decoder, const std::string& bytes) {
  std::vector<int> keys;
  decoder.add(bytes);
  while (const auto key = decoder.next()) keys.push_back(*key);
  if (decoder.incomplete())
    if (const auto key = decoder.flush()) keys.push_back(*key);
  return keys;
}

TEST(KeyDecoder, NamedSequencesCharactersAndWhatNamesNoKey) {
  const int a = 'a';
  const int five = '5';
  const int ogonek = *runtime::unicodeToCp852(U'ą');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"named keys", "\x1bOA\x1bOB\x1b[5~", {kKeyUp, kKeyDown, kKeyPgUp}},
      {"characters",
       "a5\r\n\x7f\x08",
       {a, five, kKeyEnter, kKeyEnter, kKeyBackspace, kKeyBackspace}},
      {"a lone Esc", "\x1b", {kKeyEsc}},
      {"Esc, then a key", "\x1b\x1bOA", {kKeyEsc, kKeyUp}},
      {"two Escs", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
      {"Alt+a is no key",
       "\x1b"
       "a5",
       {five}},
      {"Alt and a Polish letter",
       "\x1b\xc4\x85"
       "5",
       {five}},
      {"an unnamed CSI sequence", "\x1b[1;5P5", {five}},
      {"Ctrl+Home and Ctrl+End", "\x1b[1;5H\x1b[1;5F5", {five}},
      {"F1 and F5 of the Linux console", "\x1b[[A\x1b[[E5", {five}},
      {"an unnamed SS3 sequence", "\x1bOx5", {five}},
      {"a sequence cut short by a control byte", "\x1b[12\r", {kKeyEnter}},
      {"a cut sequence at the end", "\x1b[12", {}},
      {"a UTF-8 letter", "\xc4\x85", {ogonek}},
      {"a character code page 852 lacks",
       "\xe2\x82\xac"
       "5",
       {five}},
      {"a stray continuation byte",
       "\x85"
       "5",
       {five}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keysOf(xterm(), c.bytes), c.keys);
  }
}

// Home, End, PgUp and PgDn (and the arrows) as the terminals send them beside what their
// terminfo entry names: the VT220's, rxvt's and the console's forms, in keypad mode or not.
// Bytes that the terminal type names stay its key.
TEST(KeyDecoder, CommonFormsOfTheMovingKeysBesideTheTerminalTypes) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1b[1~\x1b[7~\x1b[H\x1bOH", {kKeyHome, kKeyHome, kKeyHome, kKeyHome}},
      {"\x1b[4~\x1b[8~\x1b[F\x1bOF", {kKeyEnd, kKeyEnd, kKeyEnd, kKeyEnd}},
      {"\x1b[5~\x1b[6~", {kKeyPgUp, kKeyPgDn}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"\x1bOC\x1bOD\x1bOM", {kKeyRight, kKeyLeft, kKeyEnter}},
      {"\x1b[4~\x1b", {kKeyEnd, kKeyEsc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(1));
    EXPECT_EQ(keysOf(xterm(), c.bytes), c.keys);
  }
  // A terminal whose ESC [ 1 ~ is End.
  EXPECT_EQ(keysOf(KeyDecoder({{"\x1b[1~", kKeyEnd}}, true), "\x1b[1~\x1b[H"),
            (std::vector<int>{kKeyEnd, kKeyHome}));
}

// Bytes of one key may come in several reads: the decoder waits for the rest.
TEST(KeyDecoder, KeyInPiecesWaitsForItsRest) {
  struct Case {
    std::vector<std::string> pieces;
    int key;
  } cases[] = {
      {{"\x1b", "OA"}, kKeyUp},    {{"\x1bO", "B"}, kKeyDown},
      {{"\x1b[5", "~"}, kKeyPgUp}, {{"\x1b[", "4~"}, kKeyEnd},
      {{"\x1b[", "[A5"}, '5'},     {{"\xc4", "\x85"}, *runtime::unicodeToCp852(U'ą')},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder = xterm();
    for (std::size_t i = 0; i + 1 < c.pieces.size(); ++i) {
      decoder.add(c.pieces[i]);
      EXPECT_EQ(decoder.next(), std::nullopt);
      EXPECT_TRUE(decoder.incomplete());
    }
    decoder.add(c.pieces.back());
    EXPECT_EQ(decoder.next(), c.key);
    EXPECT_FALSE(decoder.incomplete());
  }
}

}  // namespace
}  // namespace app
