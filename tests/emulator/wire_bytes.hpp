#pragma once
// What the library puts on the line, written out independently of the emulator's own code,
// and the two rate tables in the emulator's own units.

#include <string>
#include <string_view>
#include <vector>

#include "emulator/fiscal_printer.hpp"

namespace emulator_test {

// "1B 50 23" -> the three bytes.
inline std::string fromHex(std::string_view hex) {
  std::string bytes;
  unsigned value = 0;
  int digits = 0;
  for (const char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
    if (++digits == 2) {
      bytes += static_cast<char>(value);
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

inline std::string packet(std::string_view payload, bool withChecksum) {
  std::string p = "\x1BP";
  p += payload;
  if (withChecksum) {
    unsigned x = 0xFF;
    for (const char c : payload) x ^= static_cast<unsigned char>(c);
    const char* digits = "0123456789ABCDEF";
    p += digits[x >> 4];
    p += digits[x & 0xF];
  }
  return p + "\x1B\\";
}

inline const std::string kErrorMode = fromHex("1B 50 31 23 65 38 38 1B 5C");
inline const std::string kNewRates = fromHex(
    "1B 50 37 24 70 32 33 2E 30 30 2F 38 2E 30 30 2F 30 2E 30 30 2F 35 2E 30 30 2F 39 39 2E 39 39 "
    "2F 39 39 2E 39 39 2F 39 38 2E 39 39 2F 41 30 1B 5C");
inline const std::string kOldRates = "\x1BP7$p22.00/7.00/0.00/3.00/99.99/99.99/98.99/A8\x1B\\";
inline const std::string kStatusQuery = fromHex("05");
inline const std::string kExtendedStatus = fromHex("1B 50 23 75 1B 5C");

// The two tables as the emulator keeps them, in hundredths of a per cent.
inline const std::vector<int> kOldTable{
    2200, 700, 0, 300, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};
inline const std::vector<int> kNewTable{
    2300, 800, 0, 500, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};

// The same tables as the extended-status reply writes them.
inline const std::vector<std::string> kOldTableFields{"22.00", "7.00",  "0.00", "3.00",
                                                      "99.99", "99.99", "98.99"};
inline const std::vector<std::string> kNewTableFields{"23.00", "8.00",  "0.00", "5.00",
                                                      "99.99", "99.99", "98.99"};

// The seven rates among the 26 fields of a reply (replyFields): fields 9 to 15.
inline std::vector<std::string> tableFields(const std::vector<std::string>& fields) {
  return {fields.begin() + 9, fields.begin() + 16};
}

// The reply's fields as the library cuts them: after "#" and its letter, up to the tail.
inline std::vector<std::string> replyFields(const std::string& reply) {
  std::vector<std::string> fields;
  const std::size_t hash = reply.find('#');
  if (hash == std::string::npos || reply.size() < hash + 4) return fields;
  std::string rest = reply.substr(hash + 2, reply.size() - hash - 4);
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = rest.find(';', start);
    fields.push_back(rest.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return fields;
}

}  // namespace emulator_test
