#pragma once
// A fresh program on the virtual console: scripted keys, a manual clock, a recording printer.

#include <gtest/gtest.h>

#include "menu/application.hpp"
#include "tests/support/recording_printer.hpp"
#include "tests/support/screen_search.hpp"
#include "tests/support/scripted_keyboard.hpp"

namespace app::test {

using test_support::find;
using test_support::RecordingPrinter;
using test_support::ScriptedKeyboard;
using test_support::shows;
using test_support::Step;
using test_support::textAt;
using test_support::Wait;

inline constexpr Attr kDefault{7, 0, false};
inline constexpr Attr kHighlight{0, 7, false};
inline constexpr Attr kRed{4, 0, false};

class AppTest : public ::testing::Test {
 protected:
  runtime::ManualTickClock clock;
  ScriptedKeyboard keyboard{clock};
  Console console{clock, keyboard};
  RecordingPrinter printer;
  Application app{console, printer};

  // Waits that could last a while; the screen at each.
  const std::vector<Wait>& waits() const { return keyboard.waits; }
  const Screen& lastWait() const { return keyboard.waits.back().screen; }

  // The wait's length in whole seconds, as the clock counts 55 ms ticks.
  static double seconds(const Wait& wait) {
    return wait.ticks ? static_cast<double>(*wait.ticks) * 0.055 : -1.0;
  }
};

// Attribute of every cell of a stretch of a row equals `attr`.
inline ::testing::AssertionResult allCells(const Screen& screen, int row, int col, int length,
                                           Attr attr) {
  for (int c = col; c < col + length; ++c) {
    const Attr got = screen.at(row, c).attr;
    if (!(got == attr))
      return ::testing::AssertionFailure()
             << "row " << row << " col " << c << ": fg " << int(got.fg) << " bg " << int(got.bg)
             << " blink " << got.blink << ", expected fg " << int(attr.fg) << " bg " << int(attr.bg)
             << " blink " << attr.blink;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace app::test
