#include "runtime/number_format.hpp"

#include <cmath>
#include <cstdio>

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

// Rounds to `decimals` places, halves away from zero, as the decimal text reads: 2.675 is
// stored as 2.67499999... in binary, but a person wrote 2.675 and expects 2.68.
double roundHalfAway(double number, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = number * scale;
  const double nudge = std::fabs(scaled) * 1e-12;
  return std::round(scaled + std::copysign(nudge, scaled)) / scale;
}

std::string printed(const char* format, double number) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, format, number);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

double noNegativeZero(double number) { return number == 0.0 ? 0.0 : number; }

}  // namespace

std::string formatFixed2(double number) {
  if (!std::isfinite(number)) return "0.00";
  return printed("%.2f", noNegativeZero(roundHalfAway(number, 2)));
}

std::string formatRate41(double number) {
  if (!std::isfinite(number)) return " 0.0";
  return printed("%4.1f", noNegativeZero(roundHalfAway(number, 1)));
}

std::string formatWhole(double number) {
  if (!std::isfinite(number)) return "0";
  return printed("%.0f", noNegativeZero(roundHalfAway(number, 0)));
}

}  // namespace runtime
