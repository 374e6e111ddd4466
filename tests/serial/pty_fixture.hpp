#pragma once
// A pseudo-terminal pair for the serial tests: the module opens the slave path as its port,
// the test plays the device on the master. Every wait has a deadline.

#include <ostream>

#include "runtime/value.hpp"
#include "tests/support/pty_pair.hpp"

namespace runtime {
// Values in failure messages as the library would write them.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace runtime

namespace serial::testing {

using Pty = test_support::PtyPair;

}  // namespace serial::testing
