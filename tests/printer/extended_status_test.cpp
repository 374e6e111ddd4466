/*
 * Checks decodeExtendedStatus, which cuts a printer's reply into fields and spreads them over the
 * slots of a status vector. A test builds a reply from ReplyFields, a bare field list or raw
 * bytes, decodes it into a vector from makeStatusVector and reads the result through slotOf. The
 * number of fields picks the layout: 24 or 25 give six rates, 26 and more give seven, and 23 is
 * refused. A refused reply returns false and leaves the vector as it was. Slots 12 and 14 hold
 * arrays that are refilled, so a Value taken from them earlier shows later replies too.
 */
#include "printer/extended_status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "printer/status_vector.hpp"
#include "replies.hpp"
#include "tests/support/value_printer.hpp"

namespace printer {
namespace {

using runtime::Date;
using runtime::describe;
using runtime::Value;
using test::ReplyFields;
using test::replyOf;

// Nothing writes through a const vector: its slots are const, and the decoder takes the vector
// it fills as one it may change.
static_assert(std::is_same_v<decltype(slotOf(std::declval<const Value&>(), 1)), const Value&>);
static_assert(std::is_same_v<decltype(slotOf(std::declval<Value&>(), 1)), Value&>);
static_assert(
    !std::is_invocable_v<decltype(&decodeExtendedStatus), std::string_view, const Value&>);

// Counts `i` from 1, as slotOf counts slots. Slot `n` must hold an array; an index outside it
// makes at() throw, which fails the test.
Value element(const Value& vector, int n, std::size_t i) {
  return (*slotOf(vector, n).array()).at(i - 1);
}

std::vector<Value> elements(const Value& vector, int n) {
  return *slotOf(vector, n).array();
}

TEST(ExtendedStatus, SevenRateLayout) {
  Value vector = makeStatusVector("id");
  ReplyFields f;
  f.error = "12";
  f.field6 = "4";
  f.counters = {"10", "11", "12", "13", "14", "15", "16.5"};
  ASSERT_TRUE(decodeExtendedStatus(f.reply(), vector));

  EXPECT_EQ(slotOf(vector, 5), Value(12));
  EXPECT_EQ(slotOf(vector, 16), Value(4));
  EXPECT_EQ(slotOf(vector, 13), Value(Date{2026, 12, 20}));
  // The default rates end in 99.99, 99.99 and 98.99: the first two come back as NIL and the last
  // as the text "Z", while plain numbers stay numbers.
  EXPECT_EQ(elements(vector, 12), (std::vector<Value>{23, 8, 0, 5, Value(), Value(), "Z"}));
  EXPECT_EQ(slotOf(vector, 8), Value(17));
  EXPECT_EQ(elements(vector, 14), (std::vector<Value>{10, 11, 12, 13, 14, 15, 16.5}));
  EXPECT_EQ(slotOf(vector, 15), Value(25));
  EXPECT_EQ(slotOf(vector, 9), Value("ABC123"));
  EXPECT_EQ(slotOf(vector, 18), Value(0));
  // Slots the reply does not feed keep their values.
  EXPECT_EQ(slotOf(vector, 4), Value());
  EXPECT_EQ(slotOf(vector, 11), Value());
  EXPECT_EQ(slotOf(vector, 17), Value(7));
}

TEST(ExtendedStatus, SixRateLayout) {
  Value vector = makeStatusVector("id");
  ReplyFields f;
  f.rates = {"22.00", "7.00", "0.00", "3.00", "99.99", "98.99"};
  f.afterRates = "160";
  f.counters = {"170", "171", "172", "173", "174", "175", "176"};
  f.beforeLast = "240";
  f.last = "LAST";
  // Nine fields up to the day, 6 rates, 1 after them, 7 counters and the last two make 25. With a
  // seventh rate it would be 26 and the other layout would be tested.
  ASSERT_EQ(f.list().size(), 25u);
  ASSERT_TRUE(decodeExtendedStatus(f.reply(), vector));

  EXPECT_EQ(elements(vector, 12), (std::vector<Value>{22, 7, 0, 3, Value(), "Z"}));
  EXPECT_EQ(slotOf(vector, 8), Value(160));
  EXPECT_EQ(elements(vector, 14), (std::vector<Value>{170, 171, 172, 173, 174, 175, 176}));
  EXPECT_EQ(slotOf(vector, 15), Value(240));
  EXPECT_EQ(slotOf(vector, 9), Value("LAST"));
}

TEST(ExtendedStatus, FieldCountsAroundTheLayouts) {
  std::vector<std::string> base;
  // Field i holds i * 100, so a decoded value tells which position it was read from: 2400 can only
  // be field 24.
  for (int i = 1; i <= 30; ++i) base.push_back(std::to_string(i * 100));
  struct Case {
    std::size_t fields;
    bool decoded;
    std::size_t rates;
    double slot15;
    std::string slot9;
  } cases[] = {
      {0, false, 0, 0, ""},        {1, false, 0, 0, ""},
      {23, false, 0, 0, ""},       {24, true, 6, 2400, "2400"},  // the last field is also field 24
      {25, true, 6, 2400, "2500"}, {26, true, 7, 2500, "2600"},
      {27, true, 7, 2500, "2700"},  // more fields: seven-rate positions, slot 9 the last
      {30, true, 7, 2500, "3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Value vector = makeStatusVector("id");
    // Kept as text because a copied Value would share the vector's arrays and change along with
    // them, hiding a partly decoded reply.
    const std::string before = describe(vector);
    const std::vector<std::string> fields(base.begin(),
                                          base.begin() + static_cast<std::ptrdiff_t>(c.fields));
    EXPECT_EQ(decodeExtendedStatus(replyOf(fields), vector), c.decoded);
    if (!c.decoded) {
      EXPECT_EQ(describe(vector), before);
      continue;
    }
    EXPECT_EQ(slotOf(vector, 12).array()->size(), c.rates);
    EXPECT_EQ(element(vector, 12, 1), Value(1000));
    // Nine fields precede the rates, so the last rate is field 9 + rates: 1500 with six rates,
    // 1600 with seven.
    EXPECT_EQ(element(vector, 12, c.rates), Value(static_cast<double>((9 + c.rates) * 100)));
    EXPECT_EQ(slotOf(vector, 15), Value(c.slot15));
    EXPECT_EQ(slotOf(vector, 9), Value(c.slot9));
    // One field stands between the rates and the counters, so the first counter is field rates +
    // 11: 1700 with six rates, 1800 with seven.
    EXPECT_EQ(element(vector, 14, 1), Value(static_cast<double>((c.rates + 11) * 100)));
  }
}

TEST(ExtendedStatus, MalformedReplies) {
  struct Case {
    // The reply with zero bytes is built with its length, 12, since a plain literal would end at
    // the first of them.
    std::string reply;
    bool decoded;
  } cases[] = {
      {"", false},
      {"\x1B\\", false},
      {std::string(254, 'x'), false},
      {"\x1BP1#u1;2;3\x1B\\", false},
      {std::string("\x1BP1#u\0\0\0;;\x1B\\", 12), false},
      // No "#" and no tail: 251 empty fields after the first byte, all read as 0.
      {std::string(254, ';'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(Value(c.reply)));
    Value vector = makeStatusVector("id");
    const std::string before = describe(vector);
    ASSERT_EQ(decodeExtendedStatus(c.reply, vector), c.decoded);
    if (!c.decoded) {
      EXPECT_EQ(describe(vector), before);
    } else {
      EXPECT_EQ(describe(slotOf(vector, 12)), "{0, 0, 0, 0, 0, 0, 0}");
      // Empty year, month and day read as 0, and month 0 is no date, so the slot gets the empty
      // date while the reply still decodes.
      EXPECT_EQ(slotOf(vector, 13), Value(Date{}));
      EXPECT_EQ(slotOf(vector, 9), Value(""));
    }
  }
}

// Two-digit years up to 50 belong to 2000 and those from 51 to 1900: "50" gives 2050, "51" gives
// 1951. A day the calendar lacks, such as 29 February 2001, gives the empty date and does not make
// the decode fail.
TEST(ExtendedStatus, YearRuleAndInvalidDates) {
  struct Case {
    std::string year, month, day;
    Date expected;
  } cases[] = {
      {"03", "1", "2", {2003, 1, 2}},
      {"50", "12", "31", {2050, 12, 31}},
      {"51", "6", "1", {1951, 6, 1}},
      {"99", "06", "15", {1999, 6, 15}},
      {"00", "2", "29", {2000, 2, 29}},
      {"01", "2", "29", {}},
      {"26", "13", "1", {}},
      {"26", "0", "1", {}},
      {"26", "4", "31", {}},
      {"", "", "", {}},
      {"x", "1", "1", {2000, 1, 1}},  // text without digits reads as 0
      {"26", "1.5", "1", {}},
      {"99999999999999999999", "1", "1", {}},
  };
  for (const Case& c : cases) {
    Value vector = makeStatusVector("id");
    ReplyFields f;
    f.year = c.year;
    f.month = c.month;
    f.day = c.day;
    ASSERT_TRUE(decodeExtendedStatus(f.reply(), vector));
    EXPECT_EQ(slotOf(vector, 13), Value(c.expected)) << c.year << "-" << c.month << "-" << c.day;
  }
}

// The two markers are recognised by their number, not their spelling: "99.990" is NIL like
// "99.99", and " 98.99" is "Z" despite the blank. A near value such as 99.98 stays a rate.
TEST(ExtendedStatus, RateTexts) {
  // The number ends at the first character that is no part of a plain decimal, an exponent's
  // "e" too: "1e1" is 1 %, not 10 %.
  struct Case {
    std::string field;
    Value expected;
  } cases[] = {
      {"99.99", Value()},
      {"98.99", "Z"},
      {"99.990", Value()},
      {"23", 23},
      {"7.50", 7.5},
      {"abc", 0},
      {"", 0},
      {"-1.25", -1.25},
      {"99.98", 99.98},
      {" 98.99", "Z"},
      {"1e1", 1},
      {"1e308", 1},
      {"-1e308", -1},
      {"2.5e1", 2.5},
      {"9.999e1", 9.999},
      {"99.99e1", Value()},
      {"7e", 7},
  };
  for (const Case& c : cases) {
    Value vector = makeStatusVector("id");
    ReplyFields f;
    f.rates[0] = c.field;
    ASSERT_TRUE(decodeExtendedStatus(f.reply(), vector));
    EXPECT_EQ(element(vector, 12, 1), c.expected) << c.field;
  }
}

TEST(ExtendedStatus, ArraysAreRefilledInPlace) {
  Value vector = makeStatusVector("id");
  // These copies are taken before any decoding and share their arrays with the vector, so they
  // show whether the decoder refills or replaces them.
  const Value rates = slotOf(vector, 12);
  const Value counters = slotOf(vector, 14);

  ReplyFields seven;
  ASSERT_TRUE(decodeExtendedStatus(seven.reply(), vector));
  ReplyFields six;
  six.rates = {"1", "2", "3", "4", "5", "6"};
  ASSERT_TRUE(decodeExtendedStatus(six.reply(), vector));
  // Seen through the early copy: the shared array itself shrank to six elements, with nothing left
  // over from the seven-rate reply before.
  EXPECT_EQ(describe(rates), "{1, 2, 3, 4, 5, 6}");
  ASSERT_TRUE(decodeExtendedStatus(seven.reply(), vector));

  // The very arrays of start-up, now holding the last reply's values.
  EXPECT_EQ(slotOf(vector, 12), rates);
  EXPECT_EQ(slotOf(vector, 14), counters);
  EXPECT_NE(rates, counters);
  EXPECT_EQ(describe(rates), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
  EXPECT_EQ(describe(counters), "{1, 2, 3, 4, 5, 6, 7}");
}

TEST(ExtendedStatus, SemicolonsGoFirstSlashesSplitOnlyTheRest) {
  // The printer separates with ";" and closes the last rate group with "/": the fields after
  // the last ";" are split at "/".
  Value vector = makeStatusVector("id");
  std::string reply = "\x1BP1#u0;2;3;4;5;6;26;12;20;";
  // Nine fields come from the semicolons and 18 from the slashes, 27 in all. That is one more than
  // the seven-rate layout needs, so slot 9 takes the last field, "LAST", and not field 26, which
  // is "17".
  reply += "1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/LAST\x1B\\";
  ASSERT_TRUE(decodeExtendedStatus(reply, vector));
  EXPECT_EQ(describe(slotOf(vector, 12)), "{1, 2, 3, 4, 5, 6, 7}");
  EXPECT_EQ(slotOf(vector, 9), Value("LAST"));
}

}  // namespace
}  // namespace printer
