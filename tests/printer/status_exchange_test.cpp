/*
 * Exercises the two status exchanges against a scripted FakeSerial: REFRESH, which sends one query
 * byte and spreads the bits of a one-byte answer over slots, and REFRESHEX, which requests and
 * decodes a reply of many fields. Failure tests first run a good exchange so the slots hold known
 * values, then script a fault and compare. The two differ on failure: REFRESH leaves the vector as
 * it was, while REFRESHEX records the reason in slot 4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/printer_library.hpp"
#include "replies.hpp"
#include "tests/support/fake_serial.hpp"

namespace printer {
namespace {

using runtime::describe;
using runtime::Value;
using test::kExtendedRequest;
using test::kStatusQuery;
using test::ReplyFields;
using test_support::FakeSerial;
using Names = std::vector<std::string>;

// Bit 2 alone decides slot 4: 0 when set, -15 when clear. 0x0B is bits 0, 1 and 3, so it gives
// -15, while 0xF4 has bit 2 among the low four and gives 0.
TEST(REFRESH, StatusBitsIntoTheirSlots) {
  struct Case {
    std::string byte;
    bool bit0, bit1, bit2, bit3;
    int slot4;
  } cases[] = {
      {"\x04", false, false, true, false, 0},
      {std::string(1, '\0'), false, false, false, false, -15},
      {"\x0B", true, true, false, true, -15},
      {"\x01", true, false, false, false, -15},
      {"\x02", false, true, false, false, -15},
      {"\x08", false, false, false, true, -15},
      {"\xF4", false, false, true, false, 0},  // bits 4 to 7 are not looked at
      {"\xFF", true, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(Value(c.byte)));
    FakeSerial serial;
    PrinterLibrary lib(serial);
    serial.answer = test::printerAnswers(c.byte, "");
    // The result tells whether the exchange went through, not what the printer reported, so it is
    // true even for the rows that put -15 in slot 4.
    EXPECT_TRUE(lib.REFRESH());
    EXPECT_EQ(lib.GETPROPERT(10), Value(c.bit0));
    EXPECT_EQ(lib.GETPROPERT(6), Value(c.bit1));
    EXPECT_EQ(lib.GETPROPERT(11), Value(c.bit2));
    EXPECT_EQ(lib.GETPROPERT(7), Value(c.bit3));
    EXPECT_EQ(lib.GETPROPERT(4), Value(c.slot4));
    EXPECT_EQ(lib.GETPROPERT(5), Value(0));
    EXPECT_EQ(serial.written(), Names{kStatusQuery});
    EXPECT_EQ(serial.names(), (Names{"CPWRITESTR", "CPREADSTR"}));
  }
}

TEST(REFRESH, AFailedWriteOrReadChangesNoSlot) {
  struct Case {
    const char* name;
    std::deque<int> writes;
    int dryRead;
  } cases[] = {{"write time-out", {-10}, -10},
               {"no port", {-2}, -2},
               {"no byte", {}, -10},
               {"store failure", {}, -100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerial serial;
    PrinterLibrary lib(serial);
    // A first good exchange, so that every slot it writes holds something.
    serial.answer = [](const std::string&) { return std::string("\x0F"); };
    ASSERT_TRUE(lib.REFRESH());
    // The text form is a snapshot that also shows what is inside the arrays; comparing the Values
    // themselves would compare arrays by identity.
    const std::string before = describe(lib.OFPSTATUS());
    serial.answer = nullptr;
    // With no scripted result left a write succeeds, so the last two cases get past the write and
    // fail at the read, with dryReadResult as the code for a read that finds no input.
    serial.writeResults = c.writes;
    serial.dryReadResult = c.dryRead;
    EXPECT_FALSE(lib.REFRESH());
    EXPECT_EQ(describe(lib.OFPSTATUS()), before);
  }
}

TEST(REFRESHEX, SendsOnlyTheRequestAndDecodesTheReply) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  ReplyFields f;
  f.error = "3";
  serial.answer = test::printerAnswers("", f.reply());
  EXPECT_TRUE(lib.REFRESHEX());
  EXPECT_EQ(serial.written(), Names{kExtendedRequest});
  EXPECT_EQ(lib.GETPROPERT(4), Value(0));
  EXPECT_EQ(lib.GETPROPERT(5), Value(3));
  // The rates arrive as text and are stored converted: "23.00" becomes 23, "99.99" nil and "98.99"
  // the text "Z".
  EXPECT_EQ(describe(lib.GETPROPERT(12)), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
  EXPECT_EQ(lib.GETPROPERT(18), Value(0));
}

TEST(REFRESHEX, TooFewFieldsIsABadReplyAndNothingIsDecoded) {
  FakeSerial serial;
  PrinterLibrary lib(serial);
  ReplyFields good;
  good.error = "9";
  serial.answer = [&good](const std::string&) { return good.reply(); };
  ASSERT_TRUE(lib.REFRESHEX());

  // A full reply from ReplyFields has 9 + 7 + 1 + 7 + 1 + 1 = 26 fields, so even 23 falls short.
  for (std::size_t fields : {0u, 1u, 9u, 23u}) {
    SCOPED_TRACE(fields);
    std::vector<std::string> list = good.list();
    list.resize(fields);
    // Plain "1" in the fields makes them readable as numbers, so the count is what gets the reply
    // refused.
    for (auto& field : list) field = "1";
    serial.answer = [&list](const std::string&) { return test::replyOf(list); };
    const std::vector<Value> before = *lib.OFPSTATUS().array();
    EXPECT_FALSE(lib.REFRESHEX());
    EXPECT_EQ(lib.GETPROPERT(4), Value(kResultBadReply));
    // The write and read of the request went through (slot 5 := 0, as every good read
    // leaves it); nothing of the reply itself went anywhere.
    EXPECT_EQ(lib.GETPROPERT(5), Value(0));
    for (int n = 6; n <= 23; ++n)
      EXPECT_EQ(describe(lib.GETPROPERT(n)), describe(before[static_cast<std::size_t>(n - 1)]))
          << "slot " << n;
    // Arrays compare by identity, so this holds as long as slot 12 still has the same array
    // object.
    EXPECT_EQ(lib.GETPROPERT(12), before[11]);
  }
}

// Serial codes are translated on their way into slot 4: a time-out of -10 becomes -3, whether it
// struck the write or the read, and the -2 of a refused write stays -2. A reply cut off before its
// tail ends as a time-out, and the fields already received are not decoded.
TEST(REFRESHEX, LineFailuresChangeOnlySlotFour) {
  struct Case {
    const char* name;
    std::deque<int> writes;
    std::string reply;
    int dryRead;
    int slot4;
  } cases[] = {
      {"request not written", {-2}, "", -10, -2},
      {"request time-out", {-10}, "", -10, -3},
      {"no reply", {}, "", -10, -3},
      {"reply stops half-way", {}, "\x1BP1#u0;1;2;3", -10, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSerial serial;
    PrinterLibrary lib(serial);
    ReplyFields f;
    // A number other than 0 lets the slot 5 check tell a slot left alone (4) from one cleared by a
    // successful write (0).
    f.error = "4";
    serial.answer = [&f](const std::string&) { return f.reply(); };
    ASSERT_TRUE(lib.REFRESHEX());
    const Value before = lib.GETPROPERT(5);
    std::vector<Value> slots = *lib.OFPSTATUS().array();

    serial.answer = [&c](const std::string&) { return c.reply; };
    serial.writeResults = c.writes;
    serial.dryReadResult = c.dryRead;
    EXPECT_FALSE(lib.REFRESHEX());
    EXPECT_EQ(lib.GETPROPERT(4), Value(c.slot4));
    // A successful write sets slot 5 to 0, a failed one leaves it.
    EXPECT_EQ(lib.GETPROPERT(5), c.writes.empty() ? Value(0) : before);
    for (int n : {8, 9, 12, 13, 14, 15, 16, 18})
      EXPECT_EQ(describe(lib.GETPROPERT(n)), describe(slots[static_cast<std::size_t>(n - 1)]))
          << "slot " << n;
  }
}

}  // namespace
}  // namespace printer
