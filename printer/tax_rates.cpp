/*
 * Programs and reads the printer's rate table. SETTAXRATE turns the caller's array into one
 * command text for BUILDANDSE; GETTAXRATE requests the extended status and takes the table which
 * that reply left in slot 12.
 */
#include "tax_rates.hpp"

#include <cmath>

#include "printer/printer_library.hpp"
#include "runtime/number_format.hpp"

namespace printer {

namespace {

constexpr std::size_t kRateWidth = 16;

// 99.99 and 98.99 are the marks that rateValue reads back as NIL and "Z"; any text at all is sent
// as 98.99.
std::optional<std::string> rateText(const runtime::Value& rate) {
  if (rate.isNil()) return "99.99";
  if (rate.isText()) return "98.99";
  if (!rate.isNumber() || !std::isfinite(rate.number())) return std::nullopt;
  std::string text = runtime::formatFixed2(rate.number());
  if (text.size() > kRateWidth) return std::nullopt;
  return text;
}

}  // namespace

// NIL and "Z" give "2$p99.99/98.99/"; one rate that cannot be written drops the whole command.
std::optional<std::string> taxRateCommand(const runtime::Array& rates) {
  std::string command = runtime::formatWhole(static_cast<double>(rates.size())) + "$p";
  for (const runtime::Value& rate : rates) {
    const std::optional<std::string> text = rateText(rate);
    if (!text) return std::nullopt;
    command += *text;
    command += '/';
  }
  return command;
}

bool PrinterLibrary::SETTAXRATE(runtime::Value& rates) {
  // Neither a list that is no array nor a rate that cannot be written goes on the line; the
  // caller learns it as a failure of the exchange.
  if (!rates.isArray()) {
    slot(slot::kResult) = kResultLineFailure;
    return false;
  }
  const runtime::Value& count = slot(slot::kRateCount);
  const double wanted = count.isNumber() && count.number() > 0 ? std::trunc(count.number()) : 0;
  // This changes the caller's own array, which stays resized even when a rate is refused below.
  rates.mutableArray().resize(static_cast<std::size_t>(wanted));
  const std::optional<std::string> command = taxRateCommand(*rates.array());
  if (!command) {
    slot(slot::kResult) = kResultLineFailure;
    return false;
  }
  return BUILDANDSE(*command, true, true);
}

bool PrinterLibrary::GETTAXRATE(runtime::Value* rates) {
  const bool result = REFRESHEX();
  // On failure slot 12 may still hold an earlier reply's rates, so the caller gets a new array
  // instead.
  if (rates != nullptr) *rates = result ? slot(slot::kRates) : runtime::Value::newArray();
  return result;
}

}  // namespace printer
