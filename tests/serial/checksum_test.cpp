/*
 * Pins the results of a text checksum and of a bit test on a text's first byte, using tables that
 * include empty text, an embedded NUL, high bytes and bit numbers outside 0 to 31.
 */
#include "serial/checksum.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/value_printer.hpp"

namespace serial {
namespace {

using namespace std::string_literals;

// The results match the complement of the XOR of the bytes before the first NUL: "abc" gives 61 ^
// 62 ^ 63 = 60, hence 9F, and "ab\0cd" gives the same as "ab".
TEST(CALCCRC, WorkedExamples) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"abc", "9F"},
      {"", "FF"},
      {"A", "BE"},
      {"0123456789", "FE"},
      {"\xFF", "00"},
      {"ab\0cd"s, "FC"},
      {"ab", "FC"},
      {"\x80\x01", "7E"},
      {"\x54", "AB"},  // never lower case
      {"1#e", "88"},
      {"7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/", "A0"},
      {"7$p22.00/7.00/0.00/3.00/99.99/99.99/98.99/", "A8"},
  };
  for (const auto& c : cases) EXPECT_EQ(CALCCRC(c.text), c.expected) << c.text;
}

TEST(BITAND, TestsBitsOfTheFirstByteAsASignedByte) {
  // A bit that is not a number tests bit 0.
  struct Case {
    // Bit numbers wrap at 32: 32 tests bit 0 and -1 tests bit 31.
    std::string text;
    runtime::Value bit;
    bool expected;
  } cases[] = {
      {"\x0A", 0, false}, {"\x0A", 1, true},   {"\x0A", 2, false},   {"\x0A", 3, true},
      {"\x04", 2, true},  {"\x0B", 2, false},  {"\x80", 6, false},   {"\x80", 7, true},
      {"\x80", 8, true},  {"\x80", 31, true},  {"\x80", 0, false},   {"\x01", 32, true},
      {"\x80", -1, true}, {"\x7F", 8, false},  {"", 0, false},       {"", 7, false},
      {"\x01", {}, true}, {"\x01", "2", true}, {"\x0Azzz", 3, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BITAND(c.text, c.bit), c.expected)
        << "byte " << (c.text.empty() ? -1 : static_cast<unsigned char>(c.text[0])) << " bit "
        << runtime::describe(c.bit);
}

TEST(BITAND, EveryBitFromSevenToThirtyOneOfAHighByteIsSet) {
  // Sign extension turns 80 into FFFFFF80, which sets bits 7 to 31.
  for (int n = 0; n < 32; ++n) EXPECT_EQ(BITAND("\x80", n), n >= 7) << n;
}

}  // namespace
}  // namespace serial
