#include "rates/rate_sets.hpp"

#include <cmath>

#include "app/console/screen.hpp"
#include "runtime/number_format.hpp"

namespace app {

namespace {

// What a screen row has for the number after "Stawka A:   " and before " %", short of the
// last column: writing there moves the cursor on a row, and the next rate would skip one.
constexpr std::size_t kRateRoom = static_cast<std::size_t>(kCols) - 1 - 12 - 2;

bool sameRate(const runtime::Value& printer, const runtime::Value& sent) {
  if (sent.isNumber()) {
    return printer.isNumber() &&
           runtime::formatFixed2(printer.number()) == runtime::formatFixed2(sent.number());
  }
  if (sent.isText()) return printer.isText();
  return printer.isNil();
}

}  // namespace

runtime::Value rateList(RateSet set) {
  const bool fresh = set == RateSet::kNew;
  runtime::Value rates = runtime::Value::newArray(7);
  runtime::Array& slots = rates.mutableArray();
  slots[0] = fresh ? 23 : 22;
  slots[1] = fresh ? 8 : 7;
  slots[2] = 0;
  slots[3] = fresh ? 5 : 3;
  // Slots 5 and 6 stay NIL: not in use.
  slots[6] = "Z";  // exempt
  return rates;
}

SetTexts setTexts(RateSet set) {
  if (set == RateSet::kNew)
    return {"Zaprogramowano nowe stawki vat", "Problem z nowymi stawkami vat"};
  return {"Zaprogramowano stare stawki vat", "Problem ze starymi stawkami vat"};
}

bool holdsSet(const runtime::Value& table, RateSet set) {
  if (!table.isArray()) return false;
  const runtime::Value list = rateList(set);
  const auto& sent = *list.array();
  const auto& held = *table.array();
  for (std::size_t i = 0; i < held.size(); ++i) {
    // A slot beyond the set's seven is one the set would leave not in use.
    if (!sameRate(held[i], i < sent.size() ? sent[i] : runtime::Value())) return false;
  }
  return true;
}

std::string rateText(const runtime::Value& rate) {
  if (rate.isNumber()) {
    const double number = rate.number();
    std::string text = runtime::formatRate41(number);
    // Cut off at the edge, a huge number would show other digits than its own.
    if (!std::isfinite(number) || text.size() > kRateRoom) text = runtime::formatShortest(number);
    return text + " %";
  }
  if (rate.isText()) return "zwolniona";
  if (rate.isNil()) return "nie używana";
  return {};
}

std::string rateLine(std::size_t slot, const runtime::Value& rate) {
  return "Stawka " + std::string(1, static_cast<char>('A' + slot)) + ":   " + rateText(rate);
}

}  // namespace app
