/*
 * Tests the two steps that turn a raw reply into fields: STREXTRACT strips the header and the
 * tail, and STRDELIMTO splits the rest.
 */
#include "printer/reply_parsing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace printer {
namespace {

const std::string kTail = "\x1B\\";

// The cut starts after the first "#" and one more character and drops the last two, whatever they
// are: "#uABC" gives "A". Without a "#" just the first character goes.
TEST(STREXTRACT, CutsOutTheFieldText) {
  struct Case {
    std::string reply;
    std::string expected;
  } cases[] = {
      {"\x1BP1#uA;B" + kTail, "A;B"},
      {"\x1BP#u" + kTail, ""},
      {"XYZ" + kTail, "YZ"},
      {"", ""},
      {"#", ""},
      {"#u", ""},
      {"#uA", ""},  // fewer than two characters after the letter
      {"#uAB", ""},
      {"#uABC", "A"},
      {"ab#c#dEF" + kTail, "#dEF"},  // only the first "#" counts
  };
  for (const auto& c : cases) EXPECT_EQ(STREXTRACT(c.reply), c.expected) << c.reply;
}

TEST(STREXTRACT, LongReplyWithoutTail) {
  std::string reply = "\x1BP#u";
  while (reply.size() < 254) reply += static_cast<char>('a' + reply.size() % 26);
  const std::string fields = STREXTRACT(reply);
  // 254 characters less 4 of header and 2 at the end leave 248.
  EXPECT_EQ(fields, reply.substr(4, 248));
}

// While a ";" remains it is the one that splits, even past a nearer "/": "a/b;c/d" gives "a/b"
// first, then "c/d" splits at "/". A delimiter at the end adds no empty field.
TEST(STRDELIMTO, SplitsByPrecedenceNotNearness) {
  using Fields = std::vector<std::string>;
  struct Case {
    std::string text;
    Fields expected;
  } cases[] = {
      {"", {}},
      {"a;b", {"a", "b"}},
      {"a;b;", {"a", "b"}},
      {";a", {"", "a"}},
      {"a;;b", {"a", "", "b"}},
      {"1/2/3/", {"1", "2", "3"}},
      {"a/b;c/d", {"a/b", "c", "d"}},
      {"abc", {"abc"}},
      {";", {""}},
      {"//", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(STRDELIMTO(c.text, ";/"), c.expected) << c.text;
}

TEST(STRDELIMTO, NoDelimitersGivesTheWholeText) {
  EXPECT_EQ(STRDELIMTO("a;b", ""), std::vector<std::string>{"a;b"});
}

}  // namespace
}  // namespace printer
