// A port comes back after an unplug. COM1 is a symlink (as /dev/serial/by-id names are) to an
// emulated printer's pseudo-terminal; the printer hangs up in the middle of an exchange (the
// adapter pulled); the symlink is then pointed at a new printer (the adapter put back under
// its old name). The same port number confirmed, or simply the next rate action, reaches the
// new printer; a rate action tried while the device is still gone says so and tries again
// the next time.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/console/keys.hpp"
#include "tests/app/reliability/stack.hpp"

namespace app::reliability {
namespace {

const std::string kNewFailed = "Problem z nowymi stawkami vat";
const std::string kLine = "Problem z komunikacja";
const std::string kLineGone = "Polaczenie z drukarka zerwane, sprawdz kabel";
const std::string kReadFailed = "Nie moge odczytac stawek vat";
const std::string kNewDone = "Zaprogramowano nowe stawki vat";
const std::string kOldTable = "Stawka A:   22.0 %";
const std::string kGone = "Printer error code: nie ma takiego portu";

const std::vector<int> kNewRates = {
    2300, 800, 0, 500, emulator::kRateNotInUse, emulator::kRateNotInUse, emulator::kRateExempt};

struct Step {
  int key;
  int enters;  // Enter presses for the notices that follow
};

struct Case {
  const char* name;
  std::vector<Step> whileGone;  // after the hang-up, before the printer is back
  std::vector<Step> back;       // with the new printer behind the symlink
  std::vector<std::string> notices;
  bool programmed;  // the new printer ends with the new rates
};

// Points `link` at `target`, replacing what it pointed at in one step.
bool repoint(const std::string& link, const std::string& target) {
  const std::string fresh = link + ".new";
  std::error_code ec;
  std::filesystem::remove(fresh, ec);
  std::filesystem::create_symlink(target, fresh, ec);
  if (ec) return false;
  std::filesystem::rename(fresh, link, ec);
  return !ec;
}

TEST(PortComesBack, TheSamePortNumberOrTheNextRateActionReachesTheNewPrinter) {
  const Case cases[] = {
      {"the same port number confirmed",
       {},
       {{'1', 0}, {'1', 0}, {'2', 0}},
       {kNewFailed, kLine, kLineGone, kNewDone},
       true},
      {"the next rate action", {}, {{'2', 0}}, {kNewFailed, kLine, kLineGone, kNewDone}, true},
      {"a rate action while the device is still gone, then again",
       {{'3', 2}},
       {{'3', 0}},
       {kNewFailed, kLine, kLineGone, kReadFailed, kGone, kOldTable},
       false},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stack stack({}, {.hangUpAfter = 20});  // 20 bytes in: inside the rate packet
    ASSERT_NE(stack.line.printer, nullptr);
    const std::string link =
        (std::filesystem::temp_directory_path() /
         ("taksor-usb-" + std::to_string(::getpid()) + "-" + std::to_string(++run)))
            .string();
    ASSERT_TRUE(repoint(link, stack.line.printer->slavePath()));
    stack.line.serial().devices().map(1, link);

    ScriptedKeys& script = stack.keys.script();
    script.pressWhenAsked('2').pressWhenAsked(kKeyEnter).pressWhenAsked(kKeyEnter).pressWhenAsked(
        kKeyEnter);
    for (const Step& s : c.whileGone) {
      script.pressWhenAsked(s.key);
      for (int i = 0; i < s.enters; ++i) script.pressWhenAsked(kKeyEnter);
    }
    std::size_t backKeys = 1;  // Esc at the end
    for (const Step& s : c.back) {
      script.pressWhenAsked(s.key);
      for (int i = 0; i < s.enters; ++i) script.pressWhenAsked(kKeyEnter);
      backKeys += 1 + static_cast<std::size_t>(s.enters);
    }
    if (c.back.back().key == '3') {
      script.pressWhenAsked(' ');  // ends the list of the table
      ++backKeys;
    }
    script.pressWhenAsked(kKeyEsc);

    bool plugged = false;
    stack.keys.between(backKeys, [&] {
      const std::string path = stack.serveAnother();
      plugged = !path.empty() && repoint(link, path);
    });

    stack.app.TAKSOR("1");
    EXPECT_FALSE(stack.clock.stopRequested()) << "the waits went round without end";
    EXPECT_TRUE(script.exhausted()) << "the program ended before the script";
    ASSERT_TRUE(plugged);

    std::vector<std::string> seen;
    for (const Shown& w : stack.keys.waits) {
      std::string text = notice(w.screen);
      if (!text.empty() && (seen.empty() || seen.back() != text)) seen.push_back(std::move(text));
    }
    EXPECT_EQ(seen, c.notices);

    std::vector<int> rates;
    stack.another->server().withPrinter(
        [&rates](emulator::FiscalPrinter& p) { rates = p.rates(); });
    if (c.programmed) {
      EXPECT_EQ(rates, kNewRates);
    } else {
      EXPECT_NE(rates, kNewRates);
    }
    std::filesystem::remove(link);
  }
}

}  // namespace
}  // namespace app::reliability
