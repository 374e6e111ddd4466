/*
 * Covers the tax rates from encoding to exchange: taxRateCommand turns a list into command text,
 * SETTAXRATE sends it and asks whether it was executed, and GETTAXRATE fetches the printer's table
 * through the extended status. Array identity matters throughout, since SETTAXRATE changes the
 * caller's list in place and GETTAXRATE hands out the library's own array. Expected traffic is
 * compared as whole packets in order.
 */
#include "printer/tax_rates.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "printer/packet.hpp"
#include "printer/printer_library.hpp"
#include "replies.hpp"
#include "tests/support/fake_serial.hpp"

namespace printer {
namespace {

using runtime::Array;
using runtime::describe;
using runtime::Value;
using test::kErrorModePacket;
using test::kExtendedRequest;
using test::kStatusQuery;
using test::ReplyFields;
using test_support::FakeSerial;
using Names = std::vector<std::string>;

// Each call makes a new array, so two lists with equal items are still unequal as Values.
Value listOf(std::vector<Value> items) {
  Value list = Value::newArray();
  list.mutableArray() = std::move(items);
  return list;
}

// SETTAXRATE resizes the caller's list, so it takes the list as one it may change.
template <typename List>
concept Programs = requires(PrinterApi& api, List list) {
  api.SETTAXRATE(list);
};
// Checked while compiling: if SETTAXRATE came to accept a const list, the build would stop here.
static_assert(!Programs<const Value&>);
static_assert(Programs<Value&>);

// The command starts with the number of rates, then "$p", and a "/" follows each rate. Numbers go
// out with two decimals, rounded: 0.005 becomes 0.01 and 12.344 becomes 12.34. Nil is sent as
// 99.99 and text, even empty text, as 98.99.
TEST(TaxRateCommand, Encodings) {
  struct Case {
    std::vector<Value> rates;
    std::string expected;
  } cases[] = {
      {{23, 8, 0, 5, Value(), Value(), "Z"}, "7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/"},
      {{22, 7, 0, 3, Value(), Value(), "Z"}, "7$p22.00/7.00/0.00/3.00/99.99/99.99/98.99/"},
      {{7.5, 0, "exempt", "", -2.5, 0.005, 12.344}, "7$p7.50/0.00/98.99/98.99/-2.50/0.01/12.34/"},
      {{}, "0$p"},
      {{123456.785}, "1$p123456.79/"},
  };
  for (const Case& c : cases) EXPECT_EQ(taxRateCommand(c.rates), c.expected);
}

TEST(TaxRateCommand, ValuesThatCannotBeSent) {
  for (const Value& bad : {Value(true), Value(runtime::Date{2026, 1, 1}), Value::newArray(),
                           Value(std::numeric_limits<double>::infinity()),
                           Value(std::numeric_limits<double>::quiet_NaN()), Value(1e14)}) {
    // The valid 23 in front shows that one unusable item voids the whole command; nothing
    // shortened is produced.
    const Array rates = {23, bad};
    EXPECT_FALSE(taxRateCommand(rates).has_value()) << describe(bad);
  }
}

struct RatePrinter {
  FakeSerial serial;
  // Must follow serial: members are built in order and destroyed in reverse, and the library uses
  // the fake in its destructor.
  PrinterLibrary lib{serial};
  explicit RatePrinter(const std::string& status,
                       const std::string& reply = ReplyFields().reply()) {
    serial.answer = test::printerAnswers(status, reply);
  }
};

// Missing rates are filled with nil, which goes out as 99.99, and surplus ones are cut: five rates
// gain two 99.99 entries, nine lose the last two.
TEST(SETTAXRATE, ResizesTheCallersListToSeven) {
  struct Case {
    std::vector<Value> rates;
    std::string command;
  } cases[] = {
      {{1, 2, 3, 4, 5}, "7$p1.00/2.00/3.00/4.00/5.00/99.99/99.99/"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "7$p1.00/2.00/3.00/4.00/5.00/6.00/7.00/"},
      {{}, "7$p99.99/99.99/99.99/99.99/99.99/99.99/99.99/"},
  };
  for (const Case& c : cases) {
    RatePrinter p("\x04");
    Value list = listOf(c.rates);
    const runtime::Array* identity = list.array();
    EXPECT_TRUE(p.lib.SETTAXRATE(list));
    // The same array must come back resized, because callers that share it have to see the change.
    EXPECT_EQ(list.array(), identity);
    EXPECT_EQ(list.array()->size(), 7u);
    EXPECT_EQ(p.serial.written(),
              (Names{kErrorModePacket, BUILDPACKE(c.command, true), kStatusQuery}));
  }
}

// A status byte of 0x08 has bit 2 clear, so the command counts as not executed and the extended
// status is fetched for the error number, 41. A missing status byte takes the same path. Slot 4
// ends at 0 in these cases too, because that last exchange succeeded.
TEST(SETTAXRATE, OutcomesInSlotsFourAndFive) {
  ReplyFields refused;
  refused.error = "41";
  refused.rates = {"22.00", "7.00", "0.00", "3.00", "99.99", "99.99", "98.99"};
  struct Case {
    const char* name;
    std::string status;
    bool result;
    Value slot5;
    Names written;
  } cases[] = {
      {"executed", "\x04", true, 0, {kErrorModePacket, "rates", kStatusQuery}},
      {"refused", "\x08", false, 41, {kErrorModePacket, "rates", kStatusQuery, kExtendedRequest}},
      {"no status byte",
       "",
       false,
       41,
       {kErrorModePacket, "rates", kStatusQuery, kExtendedRequest}},
  };
  Value newRates = listOf({23, 8, 0, 5, Value(), Value(), "Z"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RatePrinter p(c.status, refused.reply());
    EXPECT_EQ(p.lib.SETTAXRATE(newRates), c.result);
    EXPECT_EQ(p.lib.GETPROPERT(4), Value(0));
    EXPECT_EQ(p.lib.GETPROPERT(5), c.slot5);
    Names written = c.written;
    // The word "rates" in the table holds the place of the command packet, which is the second
    // write in each case.
    written[1] = BUILDPACKE("7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/", true);
    EXPECT_EQ(p.serial.written(), written);
    if (!c.result) {
      // After a refusal slot 12 holds the rates the printer reported, 22 and 7, not the 23 and 8
      // that were sent.
      EXPECT_EQ(describe(p.lib.GETPROPERT(12)), "{22, 7, 0, 3, NIL, NIL, \"Z\"}");
    }
  }
}

// The list is checked before the port is touched, so not even a discardInput is recorded and slot
// 5 keeps its initial nil. The loop copies each Value because SETTAXRATE needs one it may change.
TEST(SETTAXRATE, NothingIsSentForAListThatCannotBeSent) {
  for (Value list : {Value("23"), Value(), listOf({23, true})}) {
    RatePrinter p("\x04");
    EXPECT_FALSE(p.lib.SETTAXRATE(list));
    EXPECT_EQ(p.lib.GETPROPERT(4), Value(kResultLineFailure));
    EXPECT_TRUE(p.lib.GETPROPERT(5).isNil());
    EXPECT_EQ(p.serial.names(), Names{});
  }
}

TEST(GETTAXRATE, HandsOverTheLibrarysOwnTable) {
  RatePrinter p("");
  Value first;
  ASSERT_TRUE(p.lib.GETTAXRATE(&first));
  EXPECT_EQ(p.serial.written(), Names{kExtendedRequest});
  EXPECT_EQ(describe(first), "{23, 8, 0, 5, NIL, NIL, \"Z\"}");
  EXPECT_EQ(first, p.lib.GETPROPERT(12));

  ReplyFields other;
  other.rates = {"1", "2", "3", "4", "5", "6"};
  p.serial.answer = [&other](const std::string&) { return other.reply(); };
  Value second;
  ASSERT_TRUE(p.lib.GETTAXRATE(&second));
  EXPECT_EQ(second, first);  // the same array, refilled in place
  // A caller that keeps the list from an earlier call sees it change with the next exchange, in
  // length too: seven entries become six. Whoever needs the old rates has to copy the items.
  EXPECT_EQ(describe(first), "{1, 2, 3, 4, 5, 6}");

  // The pointer may be null; the exchange still runs and its result is returned.
  EXPECT_TRUE(p.lib.GETTAXRATE(nullptr));
}

TEST(GETTAXRATE, FailureGivesANewEmptyList) {
  struct Case {
    const char* name;
    std::string reply;
    int slot4;
  } cases[] = {
      {"silent", "", kResultTimeout},
      {"too few fields", test::replyOf({"0", "1", "2"}), kResultBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RatePrinter p("", c.reply);
    // The list starts with two items so that the check shows it being replaced and not just left
    // empty. The replacement is separate from slot 12, so changing it cannot touch the library's
    // table.
    Value rates = listOf({1, 2});
    EXPECT_FALSE(p.lib.GETTAXRATE(&rates));
    ASSERT_TRUE(rates.isArray());
    EXPECT_TRUE(rates.array()->empty());
    EXPECT_NE(rates, p.lib.GETPROPERT(12));
    EXPECT_EQ(p.lib.GETPROPERT(4), Value(c.slot4));
    EXPECT_FALSE(p.lib.GETTAXRATE(nullptr));
  }
}

}  // namespace
}  // namespace printer
