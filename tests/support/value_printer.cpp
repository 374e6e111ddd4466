/*
 * Forwards the text from describe() to the stream, adding no newline.
 */
#include "tests/support/value_printer.hpp"

namespace runtime {
void PrintTo(const Value& value, std::ostream* out) {
  *out << describe(value);
}
}  // namespace runtime
