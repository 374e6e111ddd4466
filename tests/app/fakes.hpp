#pragma once
// The seams the operator program is tested through: a keyboard that plays a script and keeps
// a picture of the screen at every wait, and a printer library that records its calls.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"
#include "printer/printer_api.hpp"
#include "runtime/tick_clock.hpp"
#include "runtime/value.hpp"

namespace app::testing {

// One step of the script: a key, or "let this wait run out".
struct Step {
  static Step key(int code) { return Step{code, false}; }
  static Step timeOut() { return Step{0, true}; }
  int code = 0;
  bool letTimePass = false;
};

struct Wait {
  Screen screen;                       // what was shown while waiting
  std::optional<std::uint32_t> ticks;  // how long the wait could last; none: no limit
};

class ScriptedKeyboard final : public KeyInput {
 public:
  explicit ScriptedKeyboard(runtime::ManualTickClock& clock) : clock_(clock) {}

  void add(Step step) { script_.push_back(step); }
  void keys(std::string_view text) {
    for (const char c : text) add(Step::key(static_cast<unsigned char>(c)));
  }
  void timeOut() { add(Step::timeOut()); }

  // When the script has run out the program is told to stop, so no test can hang.
  std::optional<int> nextKey(const Screen& screen, std::optional<std::uint32_t> until) override {
    const std::uint32_t now = clock_.now();
    waits.push_back({screen, until ? std::optional<std::uint32_t>(*until - now) : std::nullopt});
    if (script_.empty()) return kKeyStop;
    const Step step = script_.front();
    script_.pop_front();
    if (!step.letTimePass) return step.code;
    if (!until) {
      waitedForever = true;
      return kKeyStop;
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

class RecordingPrinter final : public printer::PrinterApi {
 public:
  bool OPENCONNEC(const runtime::Value& port) override {
    calls.push_back("OPENCONNEC(" + runtime::describe(port) + ")");
    state = openResult ? serial::PortState::kOpen : serial::PortState::kClosed;
    return openResult;
  }
  bool CLOSECONNE() override {
    calls.push_back("CLOSECONNE()");
    state = serial::PortState::kClosed;
    return true;
  }
  bool SETTAXRATE(const runtime::Value& rates) override {
    calls.push_back("SETTAXRATE(" + runtime::describe(rates) + ")");
    return setResult;
  }
  bool GETTAXRATE(runtime::Value* rates) override {
    calls.push_back("GETTAXRATE()");
    if (rates != nullptr) *rates = getResult ? table : runtime::Value::newArray();
    return getResult;
  }
  runtime::Value GETPROPERT(const runtime::Value& property) const override {
    if (property == runtime::Value(4)) return resultCode;
    if (property == runtime::Value(5)) return errorNumber;
    return {};
  }
  serial::OpenFailure openFailure() const override { return failure; }
  serial::PortState portState() const override { return state; }

  // Calls that change something or talk to the printer; GETPROPERT only reads the record.
  std::vector<std::string> calls;
  bool openResult = true;
  bool setResult = true;
  bool getResult = true;
  runtime::Value table;
  runtime::Value resultCode = 0;
  runtime::Value errorNumber;
  serial::OpenFailure failure;
  serial::PortState state = serial::PortState::kClosed;  // set by the opens and closes
};

// Screen helpers.
inline std::string textAt(const Screen& screen, int row, int col, int length) {
  return screen.text(row, col, length);
}

// The first row and column at which `text` stands, or {-1, -1}.
inline std::pair<int, int> find(const Screen& screen, std::string_view text) {
  for (int row = 0; row < kRows; ++row) {
    const std::string line = screen.text(row);
    const auto col = line.find(text);
    if (col != std::string::npos) return {row, static_cast<int>(col)};
  }
  return {-1, -1};
}

inline bool shows(const Screen& screen, std::string_view text) {
  return find(screen, text).first >= 0;
}

}  // namespace app::testing
