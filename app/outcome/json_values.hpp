#pragma once
// Numbers and rate tables as the JSON outputs show them (the scripted actions, the audit record).
//
//   numberJson(n)       a whole number as one (23, not 23.0), anything else as it is.
//   rateTableJson(t)    an array with one item a slot: a number in per cent, null for a slot not
//                       in use, "exempt" for an exempt one; null when `t` is no array (not read).

#include <nlohmann/json.hpp>

#include "runtime/value.hpp"

namespace app {

nlohmann::ordered_json numberJson(double number);
nlohmann::ordered_json rateTableJson(const runtime::Value& table);

}  // namespace app
