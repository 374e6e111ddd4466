/*
 * Builds the JSON values for numbers, rate tables, dates and optional texts. What has no value
 * becomes null, or nullopt from isoDate, whose result optionalJson can take.
 */
#include "output/json_values.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace app {

nlohmann::ordered_json numberJson(double number) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below it is exact
  // The limit also keeps the cast within int64 range; 8.5 fails the first test and stays a double.
  if (number == std::trunc(number) && std::fabs(number) < kLimit) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

nlohmann::ordered_json rateTableJson(const runtime::Value& table) {
  if (!table.isArray()) return nullptr;
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  // Each branch pushes one item, so a rate keeps its slot's index.
  for (const runtime::Value& rate : *table.array()) {
    if (rate.isNumber()) {
      slots.push_back(numberJson(rate.number()));
    } else if (rate.isText()) {
      slots.push_back("exempt");
    } else {
      slots.push_back(nullptr);
    }
  }
  return slots;
}

std::optional<std::string> isoDate(const runtime::Value& date) {
  if (!date.isDate() || date.date().empty()) return std::nullopt;
  const runtime::Date d = date.date();
  char text[32];
  // Zero padding fixes the width: month 3, day 7 of 2026 gives 2026-03-07.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return std::string(text);
}

nlohmann::ordered_json optionalJson(const std::optional<std::string>& text) {
  // A default-constructed JSON value is null, which keeps an absent text apart from an empty one.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace app
