#pragma once
// A rate table as the JSON outputs show it (the scripted actions' tables, the audit record):
// an array with one item a slot, a number in per cent, null for a slot not in use and "exempt"
// for an exempt one; null when `table` is no array (not read).

#include <nlohmann/json.hpp>

#include "runtime/value.hpp"

namespace app {

nlohmann::ordered_json rateTableJson(const runtime::Value& table);

}  // namespace app
