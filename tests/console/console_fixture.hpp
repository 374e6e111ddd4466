#pragma once
// A console on a manual clock with scripted keys, and helpers to read its cells.

#include <string>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"
#include "runtime/tick_clock.hpp"
#include "tests/support/scripted_keys.hpp"

namespace app {

using test_support::ScriptedKeys;

struct ConsoleFixture {
  runtime::ManualTickClock clock;
  ScriptedKeys keys{clock};
  Console console{clock, keys};

  const Screen& screen() const { return console.screen(); }
  std::string text(int row, int col, int length) const {
    return console.screen().text(row, col, length);
  }
  Attr attr(int row, int col) const { return console.screen().at(row, col).attr; }
  std::uint8_t ch(int row, int col) const { return console.screen().at(row, col).ch; }
};

inline constexpr Attr kWhiteOnBlack{7, 0, false};
inline constexpr Attr kBlackOnWhite{0, 7, false};

}  // namespace app
