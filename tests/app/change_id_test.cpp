// A change's id: random, in the form of a UUID v4, or no change at all.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "records/change_id.hpp"
#include "records/random_bytes.hpp"

namespace app {
namespace {

TEST(ChangeId, IsAVersion4UuidFromTheSystemsRandomBytes) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    std::string why;
    const auto id = newChangeId(why);
    ASSERT_TRUE(id) << why;
    EXPECT_TRUE(std::regex_match(*id, uuid)) << *id;
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 50U);
  // Every byte is the source's: all ones stay ones but for the version and the variant.
  std::string why;
  const auto ones = newChangeId(why, [](unsigned char* bytes, std::size_t size) {
    std::memset(bytes, 0xFF, size);
    return std::optional<std::string>();
  });
  EXPECT_EQ(ones, "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(ChangeId, NoRandomBytesNoId) {
  std::string why;
  const auto id = newChangeId(why, [](unsigned char* bytes, std::size_t) {
    bytes[0] = 1;  // a part filled before the source failed
    return std::optional<std::string>("no random bytes: Function not implemented");
  });
  EXPECT_EQ(id, std::nullopt);
  EXPECT_EQ(why, "no random bytes: Function not implemented");
}

TEST(RandomBytes, FillsEveryByteAskedFor) {
  // Two fills of a large block differ somewhere in each of its quarters.
  unsigned char first[4096] = {};
  unsigned char second[4096] = {};
  ASSERT_EQ(randomBytes(first, sizeof first), std::nullopt);
  ASSERT_EQ(randomBytes(second, sizeof second), std::nullopt);
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    const std::size_t at = quarter * sizeof first / 4;
    EXPECT_NE(std::memcmp(first + at, second + at, sizeof first / 4), 0) << quarter;
  }
}

}  // namespace
}  // namespace app
