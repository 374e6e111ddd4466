#include "serial/rx_ring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace serial {
namespace {

// Puts `n` bytes counting up from `first` into the ring, in as many runs as the wrap needs,
// until it is full. A ring with room that offers no free run fails the test here, instead of
// keeping it in this loop.
std::size_t put(RxRing& ring, std::size_t n, unsigned char first) {
  std::size_t done = 0;
  while (done < n && !ring.full()) {
    auto run = ring.freeRun();
    if (run.empty()) {
      ADD_FAILURE() << "no free run, with " << ring.freeSpace() << " bytes free";
      break;
    }
    const std::size_t k = std::min(run.size(), n - done);
    for (std::size_t i = 0; i < k; ++i) run[i] = static_cast<unsigned char>(first + done + i);
    ring.commit(k);
    done += k;
  }
  return done;
}

std::vector<unsigned char> take(RxRing& ring, std::size_t n) {
  std::vector<unsigned char> out(n);
  ring.take(out.data(), n);
  return out;
}

// `n` bytes counting up from `first`, as put() writes them.
std::vector<unsigned char> counting(std::size_t n, unsigned char first) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

// A read into the free run fills it whole: the run ends at the array's end, and after the
// wrap at the oldest byte still waiting.
TEST(RxRing, RunsStopAtTheEndOfTheArrayAndAtTheOldestByte) {
  RxRing ring;
  EXPECT_EQ(ring.freeRun().size(), RxRing::kSize);
  ASSERT_EQ(put(ring, 1000, 0), 1000u);
  take(ring, 990);
  EXPECT_EQ(ring.freeRun().size(), 24u);
  EXPECT_EQ(ring.freeSpace(), 1014u);
  ASSERT_EQ(put(ring, 24, 0), 24u);
  EXPECT_EQ(ring.freeRun().size(), 990u);
}

TEST(RxRing, BytesComeOutInOrderAcrossTheWrap) {
  RxRing ring;
  ASSERT_EQ(put(ring, 1000, 0), 1000u);
  EXPECT_EQ(take(ring, 1000), counting(1000, 0));
  ASSERT_EQ(put(ring, 300, 7), 300u);
  EXPECT_EQ(take(ring, 100), counting(100, 7));
  ASSERT_EQ(put(ring, 500, 50), 500u);
  EXPECT_EQ(take(ring, 200), counting(200, 107));
  EXPECT_EQ(take(ring, 500), counting(500, 50));
  EXPECT_EQ(ring.freeSpace(), RxRing::kSize);
  EXPECT_FALSE(ring.full());
}

// Full, it overwrites nothing: the oldest bytes are all still there, and it takes more once
// they are read.
TEST(RxRing, AFullRingTakesNoMoreAndLosesNothing) {
  RxRing ring;
  EXPECT_EQ(put(ring, 2000, 0), RxRing::kSize);
  EXPECT_TRUE(ring.full());
  EXPECT_EQ(ring.freeRun().size(), 0u);
  EXPECT_EQ(put(ring, 1, 0), 0u);
  EXPECT_EQ(take(ring, 10), counting(10, 0));
  EXPECT_EQ(put(ring, 10, 0xA0), 10u);
  EXPECT_EQ(take(ring, RxRing::kSize - 10), counting(RxRing::kSize - 10, 10));
  EXPECT_EQ(take(ring, 10), counting(10, 0xA0));
}

TEST(RxRing, ClearedItHoldsNothingOld) {
  RxRing ring;
  ASSERT_EQ(put(ring, 700, 0), 700u);
  take(ring, 600);
  ring.clear();
  EXPECT_EQ(ring.freeSpace(), RxRing::kSize);
  EXPECT_EQ(ring.freeRun().size(), RxRing::kSize);
  ASSERT_EQ(put(ring, 5, 0x40), 5u);
  EXPECT_EQ(take(ring, 5), counting(5, 0x40));
}

}  // namespace
}  // namespace serial
