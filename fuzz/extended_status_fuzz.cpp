// Whatever the printer sends as its extended status is either decoded into a consistent status
// vector or leaves the vector exactly as it was; nothing outside the reply is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "printer/extended_status.hpp"
#include "printer/status_vector.hpp"

namespace {

using runtime::Value;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  Value vector = printer::makeStatusVector("fuzz");
  const Value rates = printer::slotOf(vector, printer::slot::kRates);
  const Value counters = printer::slotOf(vector, printer::slot::kCounters);
  const std::string before = runtime::describe(vector);

  const bool decoded = printer::decodeExtendedStatus(reply, vector);
  // The arrays are never replaced, whatever came.
  check(printer::slotOf(vector, printer::slot::kRates) == rates);
  check(printer::slotOf(vector, printer::slot::kCounters) == counters);
  if (!decoded) {
    check(runtime::describe(vector) == before);
    return 0;
  }
  check(rates.array()->size() == 6 || rates.array()->size() == 7);
  for (const Value& rate : *rates.array())
    check(rate.isNil() || rate.isNumber() || (rate.isText() && rate.text() == "Z"));
  check(counters.array()->size() == 7);
  for (const Value& counter : *counters.array()) check(counter.isNumber());
  for (int n : {printer::slot::kErrorNumber, printer::slot::kField17, printer::slot::kField25,
                printer::slot::kField6, printer::slot::kExtendedSeen})
    check(printer::slotOf(vector, n).isNumber());
  const Value& date = printer::slotOf(vector, printer::slot::kDate);
  check(date.isDate());
  check(date.date().empty() || runtime::Date::fromYmd(date.date().year, date.date().month,
                                                      date.date().day) == date.date());
  const Value& last = printer::slotOf(vector, printer::slot::kLastField);
  check(last.isText() && last.text().size() <= reply.size());
  // What the reply does not feed stays.
  check(printer::slotOf(vector, printer::slot::kVersion) == Value(printer::kLibraryVersion));
  check(printer::slotOf(vector, printer::slot::kResult).isNil());
  check(printer::slotOf(vector, printer::slot::kExecuted).isNil());
  check(printer::slotOf(vector, printer::slot::kRateCount) == Value(printer::kRatesSent));
  return 0;
}
