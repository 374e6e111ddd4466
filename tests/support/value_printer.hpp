#pragma once
// Values in failure messages as the library would write them, instead of raw bytes. Every test
// file that compares Values includes this, so that all of a binary's files print them alike.

#include <ostream>

#include "runtime/value.hpp"

namespace runtime {
void PrintTo(const Value& value, std::ostream* out);
}  // namespace runtime
