#pragma once
// What the console shows its screen on and reads keys from: the terminal in the program, a
// script in tests.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/console/screen.hpp"

namespace app {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Shows `screen`, then waits for a key until tick `until` (no limit when empty). Returns
  // the key, std::nullopt when the time came, or kKeyStop when the program must end.
  virtual std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) = 0;
  // Drops keys typed but not yet read (stuffKeys empties the type-ahead).
  virtual void discardTypeAhead() {}
  // How many keys have been typed and not yet read, without waiting: the keys that the
  // next calls of nextKey return without a wait.
  virtual std::size_t countTypeAhead() { return 0; }
  // Shows `screen` without waiting, before something slow that waits for no key.
  virtual void show(const Screen& /*screen*/) {}
};

}  // namespace app
