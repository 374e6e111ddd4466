/*
 * Turns runtime numbers and rate tables into ordered JSON, with numeric slots going through
 * numberJson so whole rates print as integers.
 */
#include "outcome/json_values.hpp"

#include <cmath>
#include <cstdint>

namespace app {

nlohmann::ordered_json numberJson(double number) {
  constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double below it is exact
  // NaN fails the first test and infinity the second, so both stay doubles; 23.0 passes both and
  // becomes 23.
  if (number == std::trunc(number) && std::fabs(number) < kLimit) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

nlohmann::ordered_json rateTableJson(const runtime::Value& table) {
  if (!table.isArray()) return nullptr;
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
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

}  // namespace app
