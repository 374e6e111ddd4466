#pragma once
// Numbers as the program reads them from printer replies and writes them into packets and
// onto the screen.
//
//   textToNumber     leading blanks skipped, an optional minus, digits with at most one
//                    decimal point; reading stops at the first other character; no digits: 0.
//   formatFixed2     two decimals, halves away from zero, no blanks ("23.00", "-0.50").
//   formatRate41     one decimal, right-aligned in four characters (" 8.0", "23.0").
//   formatWhole      a whole number, halves away from zero, no blanks ("15", "-3").

#include <string>
#include <string_view>

namespace runtime {

double textToNumber(std::string_view text);

std::string formatFixed2(double number);
std::string formatRate41(double number);
std::string formatWhole(double number);

}  // namespace runtime
