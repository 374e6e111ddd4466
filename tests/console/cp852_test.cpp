#include "runtime/cp852.hpp"

#include <iconv.h>

#include <gtest/gtest.h>

namespace runtime {
namespace {

// glibc's converter is an independent source for the whole table.
TEST(Cp852, EveryByteMatchesTheSystemConverter) {
  // The byte order is named because plain UTF-32 would make glibc put a byte order mark first, and
  // that would not fit with the character into four bytes.
  iconv_t cd = iconv_open("UTF-32LE", "CP852");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP852 converter installed";
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    // iconv moves both pointers and counts down both lengths, so they are set up afresh for each
    // byte.
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = 4;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << b;
    // Put together by hand to be independent of the host's byte order; the fourth byte is zero for
    // any Unicode character.
    const char32_t expected = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16);
    EXPECT_EQ(cp852ToUnicode(static_cast<std::uint8_t>(b)), expected) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp852, EveryByteComesBackFromItsCharacter) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // Fails if two bytes share a character, since the way back could return just one of them.
    EXPECT_EQ(unicodeToCp852(cp852ToUnicode(byte)), byte) << b;
  }
  // A character without a byte gives no value here; the question mark is added by the string
  // conversion.
  EXPECT_EQ(unicodeToCp852(U'€'), std::nullopt);
  EXPECT_EQ(unicodeToCp852(U'╤'), std::nullopt);
}

TEST(Cp852, ScreenLettersAndLines) {
  struct Case {
    const char* utf8;
    std::uint8_t byte;
    char ascii;
  } cases[] = {{"ó", 0xA2, 'o'}, {"ę", 0xA9, 'e'}, {"ł", 0x88, 'l'}, {"ą", 0xA5, 'a'},
               {"ć", 0x86, 'c'}, {"ś", 0x98, 's'}, {"ż", 0xBE, 'z'}, {"ń", 0xE4, 'n'},
               {"Ż", 0xBD, 'Z'}, {"Ł", 0x9D, 'L'}, {"─", 0xC4, '-'}, {"│", 0xB3, '|'},
               {"┌", 0xDA, '+'}, {"┐", 0xBF, '+'}, {"└", 0xC0, '+'}, {"┘", 0xD9, '+'},
               {"═", 0xCD, '-'}, {"║", 0xBA, '|'}, {"╔", 0xC9, '+'}, {"╗", 0xBB, '+'},
               {"╚", 0xC8, '+'}, {"╝", 0xBC, '+'}};
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToCp852(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
    EXPECT_EQ(cp852ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << c.utf8;
    EXPECT_EQ(cp852ToAscii(c.byte), c.ascii) << c.utf8;
  }
}

TEST(Cp852, AsciiStandInIsAlwaysPrintable) {
  for (int b = 0; b < 256; ++b) {
    const char a = cp852ToAscii(static_cast<std::uint8_t>(b));
    EXPECT_GE(a, ' ') << b;
    EXPECT_LT(a, 127) << b;
  }
  EXPECT_EQ(cp852ToAscii('A'), 'A');
}

TEST(Cp852, Utf8TextBothWays) {
  const std::string text = "nie używana, wcześniej: ĄĘŚ";
  const std::string bytes = utf8ToCp852(text);
  // 27 characters in 27 bytes, while the UTF-8 text takes 32 because five letters need two bytes
  // each.
  EXPECT_EQ(bytes, "nie u\xBEywana, wcze\x98niej: \xA4\xA8\x97");
  EXPECT_EQ(cp852ToUtf8(bytes), text);
}

// A broken sequence costs one mark and leaves the next character alone: in "\xC5z" the z is kept.
// A well-formed character of three or four bytes also gives a single mark.
TEST(Cp852, UnknownAndBrokenUtf8BecomeQuestionMarks) {
  struct Case {
    std::string in, out;
  } cases[] = {{"a€b", "a?b"},
               {"\xC5", "?"},              // cut short
               {"\xC5z", "?z"},            // continuation missing
               {"\x80x", "?x"},            // stray continuation
               {"\xF0\x9F\x98\x80", "?"},  // outside the code page
               {"\xFFok", "?ok"}};
  for (const auto& c : cases) EXPECT_EQ(utf8ToCp852(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace runtime
