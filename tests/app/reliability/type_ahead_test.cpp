// Keys the operator typed while the program could not show what they would act on: during a
// printer exchange, and before the menu that a rate choice needs was on the screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "tests/app/reliability/stack.hpp"

namespace app::reliability {
namespace {

// Rate packets the printer received ("$p" is the rate command).
int ratePackets(Stack& stack) {
  int count = 0;
  stack.line.printer->server().withPrinter([&count](emulator::FiscalPrinter& p) {
    for (const std::string& packet : p.received())
      if (packet.find("$p") != std::string::npos) ++count;
  });
  return count;
}

// The waits that showed an alert or a window, with how long each waited for its key.
std::vector<std::pair<std::string, std::uint32_t>> notices(const Stack& stack) {
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  for (const Shown& w : stack.keys.waits) {
    std::string text = notice(w.screen);
    if (!text.empty()) seen.emplace_back(std::move(text), w.answeredAt - w.shownAt);
  }
  return seen;
}

// A silent printer keeps choice 2 waiting 40 s; Enter, 4 and Enter typed meanwhile do not
// answer the alerts that follow, nor choose the old rates.
TEST(TypeAhead, KeysTypedDuringAnExchangeAreDropped) {
  emulator::Config config;
  config.faults.silent = true;
  Stack stack(config);
  ASSERT_NE(stack.line.printer, nullptr);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('2');
  script.press(kKeyEnter, 40).press('4', 40).press(kKeyEnter, 40);
  script.pressWhenAsked(kKeyEnter, 5).pressWhenAsked(kKeyEnter, 5).pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  EXPECT_TRUE(script.exhausted());

  using Seen = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(notices(stack),
            (Seen{{"Problem z nowymi stawkami vat", 5}, {"Problem z komunikacja", 5}}));
  EXPECT_EQ(ratePackets(stack), 1);
  EXPECT_EQ(stack.app.X, 0);  // Esc, from the menu
}

// An exchange shorter than a second shows no countdown, whose once-a-second look at the keys
// would drop them: 4 typed on the same tick as 3 is dropped after the read all the same, so
// the list of rates waits for a key pressed once it is shown.
TEST(TypeAhead, AKeyTypedWithAShortExchangeDoesNotAnswerWhatFollows) {
  Stack stack;
  ASSERT_NE(stack.line.printer, nullptr);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('3').press('4');
  script.pressWhenAsked(' ', 7).pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  EXPECT_TRUE(script.exhausted());

  using Seen = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(notices(stack), (Seen{{"Stawka A:   22.0 %", 7}}));
  EXPECT_EQ(ratePackets(stack), 0);
}

// After the new rates, a key ends the confirmation and 4 typed at once with it reaches the
// menu before the operator has seen it: the old rates are not sent; 3 pressed then reads the
// new ones back.
TEST(TypeAhead, RateChoiceTypedBeforeTheMenuIsShownIsDropped) {
  Stack stack;
  ASSERT_NE(stack.line.printer, nullptr);
  ScriptedKeys& script = stack.keys.script();
  script.pressWhenAsked('2').pressWhenAsked(' ', 5).press('4');
  script.pressWhenAsked('3').pressWhenAsked(' ').pressWhenAsked(kKeyEsc);
  stack.app.TAKSOR("1");
  EXPECT_TRUE(script.exhausted());

  const auto seen = notices(stack);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "Zaprogramowano nowe stawki vat");
  EXPECT_EQ(seen[1].first, "Stawka A:   23.0 %");
  EXPECT_EQ(ratePackets(stack), 1);
}

}  // namespace
}  // namespace app::reliability
