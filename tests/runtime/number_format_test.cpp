/*
 * Checks the conversions between text and doubles by running tables of inputs through each
 * function. Reading takes the number at the front of a text and gives 0 when there is none, so bad
 * input is no error. The fixed formats round halves away from zero on the decimal digits. Each
 * failed row prints its input, and the remaining rows still run.
 */
#include "runtime/number_format.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace runtime {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Leading blanks and a minus are accepted but a plus is not, so "+5" gives 0. A second point ends
// the number: "1.2.3" gives 1.2.
TEST(TextToNumber, ReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"23.00", 23.0}, {"  8.5", 8.5},    {"-3", -3.0}, {"99.99", 99.99}, {"7.5x", 7.5},
      {"1.2.3", 1.2},  {"", 0.0},         {"abc", 0.0}, {"-", 0.0},       {".5", 0.5},
      {"12 3", 12.0},  {" -0.25", -0.25}, {"+5", 0.0},  {"03", 3.0},      {"98.99/", 98.99},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(textToNumber(c.text), c.expected) << c.text;
}

// An exponent is no part of a plain decimal: the number ends before its "e".
TEST(TextToNumber, ReadsTheNearestDoubleAndStopsBeforeAnExponent) {
  // The text is a std::string because the 400-digit rows are built at run time; a pointer into
  // those temporaries would dangle.
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"1e1", 1.0},
      {"1e308", 1.0},
      {"-1e308", -1.0},
      {"2.5E-3", 2.5},
      {"7e+2/", 7.0},
      {"7e", 7.0},
      {"e5", 0.0},
      {"1e999", 1.0},
      {"-1e999", -1.0},
      {"0.000e999", 0.0},
      {"1e99999999999999999999", 1.0},
      // Digit by digit in binary would miss the nearest double here.
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.3", 0.3},
      {"5.123456789", 5.123456789},
      {std::string(400, '9'), kInfinity},
      {"-" + std::string(400, '9'), -kInfinity},
      {"0." + std::string(400, '0') + "1", 0.0},
  };
  // Compared exactly, since EXPECT_DOUBLE_EQ would also accept a neighbour of the nearest double.
  for (const auto& c : cases) EXPECT_EQ(textToNumber(c.text), c.expected) << c.text;
}

// 2.675 is stored slightly below its written value, yet must give "2.68". A result that rounds to
// zero loses its minus: -0.004 gives "0.00".
TEST(FormatFixed2, TwoDecimalsHalvesAwayFromZero) {
  struct Case {
    double number;
    const char* expected;
  } cases[] = {
      {23, "23.00"},
      {0, "0.00"},
      {7.5, "7.50"},
      {8, "8.00"},
      {2.675, "2.68"},
      {-2.675, "-2.68"},
      {0.005, "0.01"},
      {-0.004, "0.00"},
      {-3, "-3.00"},
      {99.99, "99.99"},
      {0.125, "0.13"},
      {9.995, "10.00"},
      {-9.995, "-10.00"},
      {1e12, "1000000000000.00"},
      {1234567.891, "1234567.89"},
      {kInfinity, "0.00"},
      // The digits of the number as written, not of its binary expansion (99999999999999991611392).
      {1e23, "100000000000000000000000.00"},
      {-0.0, "0.00"},
      {0.0049999, "0.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed2(c.number), c.expected) << c.number;
}

// Four is a minimum width: 8 is padded to " 8.0", while 100 gives "100.0" uncut.
TEST(FormatRate41, OneDecimalRightAlignedInFour) {
  struct Case {
    double number;
    const char* expected;
  } cases[] = {
      {23, "23.0"},   {8, " 8.0"},  {0, " 0.0"},    {5, " 5.0"},     {7.25, " 7.3"},
      {100, "100.0"}, {-1, "-1.0"}, {0.96, " 1.0"}, {-0.04, " 0.0"}, {123456.75, "123456.8"}};
  for (const auto& c : cases) EXPECT_EQ(formatRate41(c.number), c.expected) << c.number;
  // The result has 311 characters, so the length must not be capped by a small buffer.
  EXPECT_EQ(formatRate41(1e308), "1" + std::string(308, '0') + ".0");
  EXPECT_EQ(formatRate41(-1e308), "-1" + std::string(308, '0') + ".0");
}

// Infinity keeps its name here, unlike in formatFixed2, which gives "0.00".
TEST(FormatShortest, TheShortestTextThatReadsBack) {
  struct Case {
    double number;
    const char* expected;
  } cases[] = {{1e308, "1e+308"}, {-1e308, "-1e+308"}, {7.25, "7.25"},
               {23, "23"},        {1e23, "1e+23"},     {kInfinity, "inf"}};
  for (const auto& c : cases) EXPECT_EQ(formatShortest(c.number), c.expected) << c.number;
}

// Rounding half to even would turn 2.5 into "2"; here it must be "3".
TEST(FormatWhole, NoBlanksAndNoDecimals) {
  struct Case {
    double number;
    const char* expected;
  } cases[] = {{15, "15"}, {7, "7"},     {0, "0"},        {-3, "-3"},
               {2.5, "3"}, {-2.5, "-3"}, {1e6, "1000000"}};
  for (const auto& c : cases) EXPECT_EQ(formatWhole(c.number), c.expected) << c.number;
}

}  // namespace
}  // namespace runtime
