#pragma once
// The 1024-byte receive ring. Bytes go in at rxHead and come out at rxTail; rxCount says how
// many are waiting. The ring never overwrites: when it is full the port leaves further bytes
// in the kernel's buffer, so nothing is lost.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace serial {

class RxRing {
 public:
  static constexpr std::size_t kSize = 1024;

  std::array<unsigned char, kSize> rxRing{};
  std::uint16_t rxHead = 0;
  std::uint16_t rxTail = 0;
  std::uint16_t rxCount = 0;

  std::size_t freeSpace() const { return kSize - rxCount; }
  bool full() const { return rxCount == kSize; }

  // The free cells that follow rxHead without wrapping; fill them, then commit.
  std::span<unsigned char> freeRun() {
    const std::size_t run = kSize - rxHead;
    return {rxRing.data() + rxHead, run < freeSpace() ? run : freeSpace()};
  }
  void commit(std::size_t n) {
    rxHead = static_cast<std::uint16_t>((rxHead + n) % kSize);
    rxCount = static_cast<std::uint16_t>(rxCount + n);
  }

  // Copies the oldest `n` bytes (n <= rxCount) to `dest` and drops them from the ring.
  void take(unsigned char* dest, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      dest[i] = rxRing[rxTail];
      rxTail = static_cast<std::uint16_t>((rxTail + 1) % kSize);
    }
    rxCount = static_cast<std::uint16_t>(rxCount - n);
  }

  void clear() { rxHead = rxTail = rxCount = 0; }
};

}  // namespace serial
