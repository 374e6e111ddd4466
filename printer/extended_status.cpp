/*
 * Turns the text of an extended-status reply into typed slots of the status vector. The reply is
 * cut into fields, their count picks one of two layouts, and the helpers convert dates and rates
 * on the way in. Nothing is written until the count has passed, so a short reply leaves the
 * earlier values standing.
 */
#include "extended_status.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "printer/status_vector.hpp"
#include "reply_parsing.hpp"
#include "runtime/number_format.hpp"

namespace printer {

namespace {

struct Layout {
  std::size_t rates;         // elements of slot 12, from field 10 on
  std::size_t field17;       // into slot 8
  std::size_t firstCounter;  // seven fields into slot 14
  std::size_t field25;       // into slot 15
};

// Positions are field numbers counted from 1. Seven rates fill fields 10 to 16, so 17 follows and
// the counters take 18 to 24; with six rates everything after them moves down by one.
constexpr Layout kSevenRates{7, 17, 18, 25};
constexpr Layout kSixRates{6, 16, 17, 24};
constexpr std::size_t kFirstRate = 10;
constexpr std::size_t kCounters = 7;

bool near(double a, double b) {
  return std::fabs(a - b) < 1e-9;
}

// A day field as a whole number in a range a date can use, or -1.
int wholeOrInvalid(double number) {
  if (!std::isfinite(number) || number != std::floor(number)) return -1;
  if (number < -100000 || number > 100000) return -1;
  return static_cast<int>(number);
}

runtime::Date printerDate(std::string_view year, std::string_view month, std::string_view day) {
  const int y = wholeOrInvalid(runtime::textToNumber(year));
  const int m = wholeOrInvalid(runtime::textToNumber(month));
  const int d = wholeOrInvalid(runtime::textToNumber(day));
  if (y < 0 || m < 0 || d < 0) return {};
  // Two-digit years pivot at 50: 51 gives 1951, 50 gives 2050.
  return runtime::Date::fromYmd(y > 50 ? 1900 + y : 2000 + y, m, d);
}

runtime::Value rateValue(std::string_view field) {
  const double rate = runtime::textToNumber(field);
  // 99.99 and 98.99 are markers, not percentages, matching what taxRateCommand sends for NIL and
  // for text. The tolerance absorbs binary rounding of the decimals.
  if (near(rate, 99.99)) return {};
  if (near(rate, 98.99)) return "Z";
  return rate;
}

// The array in slot n, kept as the same array; a vector that lost it gets a new one.
runtime::Array& arrayIn(runtime::Value& vector, int n) {
  runtime::Value& held = slotOf(vector, n);
  if (!held.isArray()) held = runtime::Value::newArray();
  return held.mutableArray();
}

}  // namespace

bool decodeExtendedStatus(std::string_view reply, runtime::Value& vector) {
  const std::vector<std::string> fields = STRDELIMTO(STREXTRACT(reply), ";/");
  const std::size_t n = fields.size();
  if (n < kExtendedStatusMinFields) return false;
  const Layout& layout = n >= kSevenRateMinFields ? kSevenRates : kSixRates;
  const auto field = [&fields](std::size_t at) -> const std::string& { return fields[at - 1]; };
  const auto number = [&field](std::size_t at) {
    return runtime::Value(runtime::textToNumber(field(at)));
  };

  slotOf(vector, slot::kErrorNumber) = number(1);
  slotOf(vector, slot::kField6) = number(6);
  slotOf(vector, slot::kDate) = printerDate(field(7), field(8), field(9));

  runtime::Array& rates = arrayIn(vector, slot::kRates);
  runtime::Array& counters = arrayIn(vector, slot::kCounters);
  // Sized before the loops index them; going from seven rates to six also drops the stale last
  // element.
  rates.resize(layout.rates);
  counters.resize(kCounters);

  slotOf(vector, slot::kLastField) = field(n);
  slotOf(vector, slot::kField25) = number(layout.field25);
  slotOf(vector, slot::kField17) = number(layout.field17);
  for (std::size_t i = 0; i < kCounters; ++i) counters[i] = number(layout.firstCounter + i);
  for (std::size_t i = 0; i < layout.rates; ++i) rates[i] = rateValue(field(kFirstRate + i));
  slotOf(vector, slot::kExtendedSeen) = 0;
  return true;
}

}  // namespace printer
