#pragma once
// Numbers and rate tables as the JSON outputs show them (the scripted actions, the audit record).
//
//   numberJson(n)       a whole number as one (23, not 23.0), anything else as it is.
//   rateTableJson(t)    an array with one item a slot: a number in per cent, null for a slot not
//                       in use, "exempt" for an exempt one; null when `t` is no array (not read).
//   isoDate(d)          a date value as "2026-12-21"; nullopt for anything else or the empty date
//                       (the printer's date fields did not form one).
//   optionalJson(t)     the text, or null.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "runtime/value.hpp"

namespace app {

nlohmann::ordered_json numberJson(double number);
nlohmann::ordered_json rateTableJson(const runtime::Value& table);
std::optional<std::string> isoDate(const runtime::Value& date);
nlohmann::ordered_json optionalJson(const std::optional<std::string>& text);

}  // namespace app
