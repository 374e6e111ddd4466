/*
 * Builds the status vector and gives one-based access to its slots, which the library and the
 * reply decoder both use to record results in place.
 */
#include "printer/status_vector.hpp"

#include <cassert>

namespace printer {

runtime::Value makeStatusVector(std::string serialId) {
  runtime::Value vector = runtime::Value::newArray(kStatusSlots);
  slotOf(vector, slot::kVersion) = kLibraryVersion;
  slotOf(vector, slot::kSerialId) = std::move(serialId);
  slotOf(vector, slot::kModels) = kModelFamilies;
  // Rates and counters need an array each: decoding a reply resizes them separately, to 6 or 7 and
  // to 7 elements.
  slotOf(vector, slot::kRates) = runtime::Value::newArray();
  slotOf(vector, slot::kCounters) = runtime::Value::newArray();
  slotOf(vector, slot::kRateCount) = kRatesSent;
  for (int n = slot::kModelName; n <= slot::kLast; ++n) slotOf(vector, n) = "";
  return vector;
}

// Slot n is element n - 1, so slot 23 is element 22. The range is a precondition checked only by
// assert; GETPROPERT tests it before calling.
const runtime::Value& slotOf(const runtime::Value& vector, int n) {
  const runtime::Array& slots = *vector.array();
  assert(n >= 1 && static_cast<std::size_t>(n) <= slots.size());
  return slots[static_cast<std::size_t>(n - 1)];
}

runtime::Value& slotOf(runtime::Value& vector, int n) {
  runtime::Array& slots = vector.mutableArray();
  assert(n >= 1 && static_cast<std::size_t>(n) <= slots.size());
  return slots[static_cast<std::size_t>(n - 1)];
}

}  // namespace printer
