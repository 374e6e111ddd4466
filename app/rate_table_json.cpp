/*
 * Writes the slots in order, so an item's position tells its rate; NIL, or a value neither number
 * nor text, holds its place as null.
 */
#include "rate_table_json.hpp"

namespace app {

nlohmann::ordered_json rateTableJson(const runtime::Value& table) {
  if (!table.isArray()) return nullptr;
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const runtime::Value& rate : *table.array()) {
    if (rate.isNumber()) {
      slots.push_back(rate.number());
    } else if (rate.isText()) {
      slots.push_back("exempt");
    } else {
      slots.push_back(nullptr);
    }
  }
  return slots;
}

}  // namespace app
