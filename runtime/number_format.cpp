#include "runtime/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace runtime {

double textToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  double whole = 0.0;
  double fraction = 0.0;
  double scale = 1.0;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (seenPoint) {
        scale /= 10.0;
        fraction += (c - '0') * scale;
      } else {
        whole = whole * 10.0 + (c - '0');
      }
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  const double value = whole + fraction;
  return negative ? -value : value;
}

namespace {

// `number` with `decimals` places, halves away from zero, as its decimal text reads: 2.675 is
// stored as 2.67499999... in binary, but a person wrote 2.675 and expects 2.68. Rounding the
// shortest text that reads back as the number gives exactly that, at any magnitude.
std::string roundedDecimal(double number, std::size_t decimals) {
  if (!std::isfinite(number)) number = 0.0;
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  std::string text(buf, result.ptr);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  std::string digits = text.substr(0, point);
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

}  // namespace runtime
