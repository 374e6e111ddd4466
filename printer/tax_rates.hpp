#pragma once
// The tax-rate command text.
//
//   taxRateCommand(rates)   the count (the number of elements), "$p", then per element
//                           "99.99" for NIL, "98.99" for any text, the number with two
//                           decimals otherwise, each closed by "/". nullopt when an element
//                           cannot be sent: a logical, a date, an array, or a number that is
//                           not finite or needs more than 16 characters.

#include <optional>
#include <string>

#include "runtime/value.hpp"

namespace printer {

std::optional<std::string> taxRateCommand(const runtime::Array& rates);

}  // namespace printer
