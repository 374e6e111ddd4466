#include "line_settings.hpp"

#include <cstdlib>

namespace serial {

namespace {

constexpr std::int32_t kDivisorBase = 115200;
constexpr std::int32_t kSpeeds[] = {50,   75,   110,  134,  150,   200,   300,   600,   1200,
                                    1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace

// The standard speed nearest to 115200 / divisor; a tie goes to the lower one.
std::optional<std::int32_t> standardSpeed(std::int32_t rate) {
  if (rate <= 0) return std::nullopt;
  const std::int32_t divisor = kDivisorBase / rate;
  if (divisor == 0) return std::nullopt;
  std::int32_t best = kSpeeds[0];
  std::int64_t bestDistance = -1;
  for (const std::int32_t speed : kSpeeds) {
    // Compared as rate x divisor against 115200, to stay in integers.
    const std::int64_t distance =
        std::llabs(static_cast<std::int64_t>(speed) * divisor - kDivisorBase);
    if (bestDistance < 0 || distance < bestDistance) {
      best = speed;
      bestDistance = distance;
    }
  }
  return best;
}

bool validFrame(const LineSettings& line) {
  if (line.dataBits < 5 || line.dataBits > 8) return false;
  if (line.stopBits != 1 && line.stopBits != 2) return false;
  return line.parity == kParityNone || line.parity == kParityOdd || line.parity == kParityEven;
}

}  // namespace serial
