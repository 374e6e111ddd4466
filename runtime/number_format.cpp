#include "runtime/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace runtime {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Where the first significant digit of `digits` stands: 1 for 1..9, 0 for 0.1..0.9; INT_MIN
// for zero. Decides between infinity and zero when from_chars gives up.
long long magnitude(std::string_view digits) {
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_not_of("0.");
  if (first == std::string_view::npos) return std::numeric_limits<int>::min();
  const long long place = first < point ? static_cast<long long>(point - first)
                                        : -static_cast<long long>(first - point - 1);
  return place;
}

}  // namespace

double textToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  const std::size_t start = i;
  bool seenPoint = false;
  bool seenDigit = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      seenDigit = true;
    } else if (text[i] == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!seenDigit) return 0.0;
  const std::string_view digits = text.substr(start, i - start);

  // from_chars rounds correctly, which adding digit after digit does not.
  std::string number(digits);
  if (number.front() == '.') number.insert(number.begin(), '0');
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = magnitude(digits) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != number.data() + number.size()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

namespace {

// `number` with `decimals` places, halves away from zero, as its decimal text reads: 2.675 is
// stored as 2.67499999... in binary, but a person wrote 2.675 and expects 2.68; and 1e23 is
// stored as 99999999999999991611392, but reads back from 1 and 23 zeros. So the shortest
// digits that read back as the number are rounded, at any magnitude.
std::string roundedDecimal(double number, std::size_t decimals) {
  if (!std::isfinite(number)) number = 0.0;
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::scientific);
  const std::string_view shortest(buf, static_cast<std::size_t>(result.ptr - buf));
  const bool negative = shortest.front() == '-';
  const std::size_t e = shortest.find('e');
  std::string significant;
  for (const char c : shortest.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') significant += c;
  }
  int exponent = 0;
  std::from_chars(shortest.data() + e + (shortest[e + 1] == '+' ? 2 : 1),
                  shortest.data() + shortest.size(), exponent);

  // significant = d1 d2 d3 ..., the number = d1.d2d3... x 10^exponent.
  std::string digits;
  std::string fraction;
  const long long before = static_cast<long long>(exponent) + 1;  // digits before the point
  if (before <= 0) {
    digits = "0";
    fraction = std::string(static_cast<std::size_t>(-before), '0') + significant;
  } else if (static_cast<std::size_t>(before) >= significant.size()) {
    digits = significant + std::string(static_cast<std::size_t>(before) - significant.size(), '0');
  } else {
    digits = significant.substr(0, static_cast<std::size_t>(before));
    fraction = significant.substr(static_cast<std::size_t>(before));
  }
  fraction.resize(std::max(fraction.size(), decimals + 1), '0');
  const bool up = fraction[decimals] >= '5';
  digits += fraction.substr(0, decimals);
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string out = negative && !zero ? "-" : "";
  out += digits.substr(0, digits.size() - decimals);
  if (decimals > 0) out += "." + digits.substr(digits.size() - decimals);
  return out;
}

}  // namespace

std::string formatFixed2(double number) {
  return roundedDecimal(number, 2);
}

std::string formatRate41(double number) {
  std::string text = roundedDecimal(number, 1);
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string formatWhole(double number) {
  return roundedDecimal(number, 0);
}

std::string formatShortest(double number) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, number);
  return std::string(buf, result.ptr);
}

}  // namespace runtime
