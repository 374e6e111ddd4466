#include "serial/rx_ring.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace serial {
namespace {

// Puts `n` bytes counting up from `first` into the ring, in as many runs as the wrap needs.
std::size_t put(RxRing& ring, std::size_t n, unsigned char first) {
  std::size_t done = 0;
  while (done < n && !ring.full()) {
    auto run = ring.freeRun();
    const std::size_t k = std::min(run.size(), n - done);
    for (std::size_t i = 0; i < k; ++i) run[i] = static_cast<unsigned char>(first + done + i);
    ring.commit(k);
    done += k;
  }
  return done;
}

TEST(RxRing, RunsStopAtTheEndOfTheArrayAndAtTheTail) {
  RxRing ring;
  EXPECT_EQ(ring.freeRun().size(), 1024u);
  ASSERT_EQ(put(ring, 1000, 0), 1000u);
  unsigned char out[1000];
  ring.take(out, 990);
  // Head at 1000: the run ends at the array's end, the free space goes on from 0.
  EXPECT_EQ(ring.freeRun().size(), 24u);
  EXPECT_EQ(ring.freeSpace(), 1014u);
  ring.commit(24);
  EXPECT_EQ(ring.rxHead, 0);
  // From 0 up to the tail at 990.
  EXPECT_EQ(ring.freeRun().size(), 990u);
}

TEST(RxRing, BytesComeOutInOrderAcrossTheWrap) {
  RxRing ring;
  ASSERT_EQ(put(ring, 1000, 0), 1000u);
  std::vector<unsigned char> out(1000);
  ring.take(out.data(), 1000);
  ASSERT_EQ(put(ring, 300, 7), 300u);
  EXPECT_EQ(ring.rxHead, 276);
  EXPECT_EQ(ring.rxRing[0], static_cast<unsigned char>(7 + 24));
  ring.take(out.data(), 300);
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_EQ(out[i], static_cast<unsigned char>(7 + i)) << i;
  }
  EXPECT_EQ(ring.rxTail, 276);
  EXPECT_EQ(ring.rxCount, 0);
}

TEST(RxRing, AFullRingTakesNoMore) {
  RxRing ring;
  EXPECT_EQ(put(ring, 2000, 0), 1024u);
  EXPECT_TRUE(ring.full());
  EXPECT_EQ(ring.freeRun().size(), 0u);
  EXPECT_EQ(ring.rxHead, ring.rxTail);
  unsigned char first = 0xFF;
  ring.take(&first, 1);
  EXPECT_EQ(first, 0);
}

}  // namespace
}  // namespace serial
