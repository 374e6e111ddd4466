#pragma once
// What the console shows its screen on and reads keys from: the terminal in the program, a
// script in tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/console/screen.hpp"
#include "runtime/wait_handle.hpp"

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
  // For waits outside the console (a printer exchange): what becomes ready when a key or a
  // resize comes (a descriptor; on Windows the console input's handle; none when there is
  // none), and the keys typed by now, taken
  // without waiting; kKeyStop among them once the keyboard is gone. A resize met on the way
  // redraws the last screen shown.
  virtual runtime::WaitHandle wakeFd() const { return runtime::kNoWaitHandle; }
  virtual std::vector<int> takeTypeAhead() { return {}; }
  // While set, every key wait (nextKey) also watches the descriptor that `descriptor()` gives
  // as the wait begins (-1: none) for hang-up and error, never for data, so that an idle
  // program still makes no wake-ups. When it reports one, `hungUp()` is called inside the
  // wait, which then goes on without it. Empty functions end the watch.
  virtual void watchHangUp(const std::function<runtime::WaitHandle()>& /*descriptor*/,
                           const std::function<void()>& /*hungUp*/) {}
};

}  // namespace app
