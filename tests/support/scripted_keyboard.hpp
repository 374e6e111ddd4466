#pragma once
// A keyboard for the operator program's tests: it plays a script of keys and time-outs on the
// manual clock and keeps a picture of the screen at every wait.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"
#include "runtime/tick_clock.hpp"

namespace test_support {

// One step of the script: a key, or "let this wait run out".
struct Step {
  static Step key(int code) { return Step{code, false}; }
  static Step timeOut() { return Step{0, true}; }
  int code = 0;
  bool letTimePass = false;
};

struct Wait {
  app::Screen screen;                  // what was shown while waiting
  std::optional<std::uint32_t> ticks;  // how long the wait could last; none: no limit
};

class ScriptedKeyboard final : public app::ConsoleBackend {
 public:
  explicit ScriptedKeyboard(runtime::ManualTickClock& clock) : clock_(clock) {}

  void add(Step step) { script_.push_back(step); }
  void keys(std::string_view text) {
    for (const char c : text) add(Step::key(static_cast<unsigned char>(c)));
  }
  void timeOut() { add(Step::timeOut()); }

  // When the script has run out the program is told to stop, so no test can hang.
  std::optional<int> nextKey(const app::Screen& screen,
                             std::optional<std::uint32_t> until) override {
    const std::uint32_t now = clock_.now();
    waits.push_back({screen, until ? std::optional<std::uint32_t>(*until - now) : std::nullopt});
    if (script_.empty()) return app::kKeyStop;
    const Step step = script_.front();
    script_.pop_front();
    if (!step.letTimePass) return step.code;
    if (!until) {
      waitedForever = true;
      return app::kKeyStop;
    }
    clock_.set(*until);
    return std::nullopt;
  }

  bool scriptDone() const { return script_.empty(); }

  std::vector<Wait> waits;
  bool waitedForever = false;  // a time-out was scripted for a wait without limit

 private:
  runtime::ManualTickClock& clock_;
  std::deque<Step> script_;
};

}  // namespace test_support
