#pragma once
// The two rate sets the program sends, how a table read back from the printer is compared
// with one, and the menu's wording of a table (UTF-8: the console converts it to code page
// 852, the scripted actions print it as it is).
//
//   rateList(set)         a new seven-slot list: 23, 8, 0, 5 (old: 22, 7, 0, 3), then two
//                         slots not in use (NIL) and one exempt ("Z").
//   setTexts(set)         the menu's confirmation and failure messages for that set.
//   holdsSet(table, set)  true when every slot the printer has (the table's length) holds the
//                         set's value: numbers equal to two decimals (as the wire carries
//                         them), NIL for NIL, a text (exempt) for a text. A six-slot printer
//                         that holds A to F of the set holds the set.
//   rateText(rate)        "23.0 %", " 8.0 %", "nie używana", "zwolniona".
//   rateLine(i, rate)     "Stawka A:   23.0 %" for slot i (0 is A).

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/value.hpp"

namespace app {

enum class RateSet { kNew, kOld };

struct SetTexts {
  std::string_view done;    // "Zaprogramowano nowe stawki vat"
  std::string_view failed;  // "Problem z nowymi stawkami vat"
};

// The menu's message when the table cannot be read.
inline constexpr std::string_view kReadFailed = "Nie moge odczytac stawek vat";

runtime::Value rateList(RateSet set);
SetTexts setTexts(RateSet set);
bool holdsSet(const runtime::Value& table, RateSet set);
std::string rateText(const runtime::Value& rate);
std::string rateLine(std::size_t slot, const runtime::Value& rate);

}  // namespace app
