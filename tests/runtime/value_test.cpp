/*
 * Pins down how values store, compare, share and print what they hold, and which dates are
 * accepted. Copying a value that holds an array gives a second handle on the same array, and
 * arrays compare by that identity; arrayCopy is what separates the contents.
 */
#include "runtime/value.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "tests/support/value_printer.hpp"

namespace runtime {
namespace {

TEST(Value, KindsHoldWhatTheyWereGiven) {
  EXPECT_TRUE(Value().isNil());
  EXPECT_EQ(Value(7).number(), 7.0);
  EXPECT_EQ(Value(1.07).number(), 1.07);
  EXPECT_EQ(Value("Z").text(), "Z");
  // The explicit length keeps the bytes after the embedded NUL, so the size is 3 and not 1.
  EXPECT_EQ(Value(std::string("a\0b", 3)).text().size(), 3u);
  EXPECT_TRUE(Value(true).logical());
  EXPECT_EQ(Value(Date{2026, 12, 20}).date(), (Date{2026, 12, 20}));
}

TEST(Value, ArraysAreSharedByReference) {
  Value a = Value::newArray(2);
  Value b = a;
  b.mutableArray().push_back(Value(5));
  b.mutableArray()[0] = Value("x");
  // Two nil elements from newArray(2) plus the one pushed through b.
  ASSERT_EQ(a.array()->size(), 3u);
  EXPECT_EQ((*a.array())[0], Value("x"));
  EXPECT_TRUE((*a.array())[1].isNil());
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a == Value::newArray(3)) << "distinct arrays are distinct values";
}

// A const Value reads its array and cannot change it; a Value that is not const writes the
// array every copy shares.
template <typename V>
concept WritesItsArray = requires(V v) {
  v.mutableArray();
};
static_assert(!WritesItsArray<const Value&>);
static_assert(WritesItsArray<Value&>);
static_assert(std::is_same_v<decltype(std::declval<const Value&>().array()), const Array*>);

TEST(Value, EqualityNeedsTheSameKind) {
  // Whole and fractional numbers are one kind, so 0 equals 0.0, while false and empty text stay
  // distinct from 0 and nil.
  EXPECT_EQ(Value(0), Value(0.0));
  EXPECT_FALSE(Value(0) == Value(false));
  EXPECT_FALSE(Value("") == Value());
}

TEST(Date, OnlyCalendarDatesAreKept) {
  struct Case {
    int y, m, d;
    bool valid;
  } cases[] = {{2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false},
               {2000, 2, 29, true}, {2026, 4, 31, false}, {2026, 13, 1, false},
               {2026, 0, 1, false}, {2026, 12, 0, false}, {1951, 12, 31, true}};
  for (const auto& c : cases) {
    // An impossible date comes back empty instead of rolling over: 1900-02-29 is refused because a
    // century year is leap only when divisible by 400, as 2000 is.
    const Date d = Date::fromYmd(c.y, c.m, c.d);
    EXPECT_EQ(!d.empty(), c.valid) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST(Value, DescribeShowsNestedArrays) {
  Value a = Value::newArray();
  a.mutableArray().push_back(Value(23));
  a.mutableArray().push_back(Value());
  a.mutableArray().push_back(Value("Z"));
  EXPECT_EQ(describe(a), "{23, NIL, \"Z\"}");
}

// A copy is an array of its own: the library refilling its table leaves the copy as it was.
TEST(Value, AnArrayCopySharesNothing) {
  Value table = Value::newArray();
  table.mutableArray() = {23, 8, "Z"};
  const Value copy = table.arrayCopy();
  // One write changes an element and the next the length, so sharing of either kind would show in
  // the copy.
  table.mutableArray()[0] = 5;
  table.mutableArray().push_back(Value());
  ASSERT_TRUE(copy.isArray());
  EXPECT_EQ(copy.array()->size(), 3U);
  EXPECT_EQ((*copy.array())[0], Value(23));
  EXPECT_FALSE(copy == table);
  // A value that holds no array yields a new empty array, not nil.
  const Value none = Value("text").arrayCopy();
  ASSERT_TRUE(none.isArray());
  EXPECT_TRUE(none.array()->empty());
}

}  // namespace
}  // namespace runtime
