#pragma once
// The status vector OFPSTATUS: 23 slots, slot number = property number.
//
//   makeStatusVector(id)   the vector as the initialisation leaves it: 1.07, the serial
//                          module's text `id`, the model families, two distinct empty
//                          arrays in 12 and 14, 7 in 17, "" in 19..23, NIL elsewhere.
//   slotOf(vector, n)      slot n (1..23) of a vector made by makeStatusVector; writable only
//                          through a vector that is.

#include <string>

#include "printer/printer_api.hpp"
#include "runtime/value.hpp"

namespace printer {

inline constexpr int kStatusSlots = 23;

namespace slot {
inline constexpr int kVersion = 1;
inline constexpr int kSerialId = 2;
inline constexpr int kModels = 3;
inline constexpr int kResult = property::kResultCode;
inline constexpr int kErrorNumber = property::kErrorNumber;
inline constexpr int kStatusBit1 = 6;
inline constexpr int kStatusBit3 = 7;
inline constexpr int kField17 = 8;
inline constexpr int kLastField = 9;
inline constexpr int kStatusBit0 = 10;
inline constexpr int kExecuted = 11;  // bit 2 of the status byte
inline constexpr int kRates = property::kRates;
inline constexpr int kDate = property::kDate;
inline constexpr int kCounters = 14;
inline constexpr int kField25 = 15;
inline constexpr int kField6 = 16;
inline constexpr int kRateCount = 17;
inline constexpr int kExtendedSeen = 18;
inline constexpr int kModelName = 19;
inline constexpr int kLast = 23;
}  // namespace slot

inline constexpr double kLibraryVersion = 1.07;
inline constexpr const char* kModelFamilies = "MODEL-A,MODEL-B,MODEL-C";
inline constexpr int kRatesSent = 7;

runtime::Value makeStatusVector(std::string serialId);

const runtime::Value& slotOf(const runtime::Value& vector, int n);
runtime::Value& slotOf(runtime::Value& vector, int n);

}  // namespace printer
