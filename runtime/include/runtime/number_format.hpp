#pragma once
// Numbers as the program reads them from printer replies and writes them into packets and
// onto the screen. Every text gives the digits a person would have written for the number
// (the shortest that read back as it), never those of its binary expansion.
//
//   textToNumber     leading blanks skipped, an optional minus, digits with at most one
//                    decimal point; reading stops at the first other character, so an
//                    exponent is no part of the number ("1e1" is 1); no digits: 0. The digits
//                    read give the nearest double; beyond its range infinity (or 0 for a
//                    number too small).
//   formatFixed2     two decimals, halves away from zero, no blanks ("23.00", "-0.50").
//   formatRate41     one decimal, right-aligned in four characters (" 8.0", "23.0"); a wider
//                    number takes the room it needs ("100.0").
//   formatWhole      a whole number, halves away from zero, no blanks ("15", "-3").
//   formatShortest   the shortest text that reads back as the number ("1e+308", "7.25",
//                    "inf").

#include <string>
#include <string_view>

namespace runtime {

double textToNumber(std::string_view text);

std::string formatFixed2(double number);
std::string formatRate41(double number);
std::string formatWhole(double number);
std::string formatShortest(double number);

}  // namespace runtime
