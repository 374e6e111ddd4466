// The change id's bytes on Windows: every byte filled, a new draw each time.
#include "app/records/random_bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace app {
namespace {

TEST(WindowsRandomBytes, FillEveryByteWithANewDrawEachTime) {
  std::array<unsigned char, 32> first;
  std::array<unsigned char, 32> second;
  first.fill(0xAA);
  second.fill(0xAA);
  ASSERT_EQ(randomBytes(first.data(), first.size()), std::nullopt);
  ASSERT_EQ(randomBytes(second.data(), second.size()), std::nullopt);
  // Left as they were, or drawn twice alike: either once in 2^256.
  std::array<unsigned char, 32> untouched;
  untouched.fill(0xAA);
  EXPECT_NE(first, untouched);
  EXPECT_NE(second, untouched);
  EXPECT_NE(first, second);
  // The last byte too: a fill that stops short leaves it.
  std::array<unsigned char, 3> small{0xAA, 0xAA, 0xAA};
  int lastChanged = 0;
  for (int round = 0; round < 8; ++round) {
    small.fill(0xAA);
    ASSERT_EQ(randomBytes(small.data(), small.size()), std::nullopt);
    if (small[2] != 0xAA) ++lastChanged;
  }
  EXPECT_GT(lastChanged, 0);
  EXPECT_EQ(randomBytes(small.data(), 0), std::nullopt);
}

}  // namespace
}  // namespace app
