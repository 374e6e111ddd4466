// A small program on the real terminal for the end-to-end test and for trying the console by
// hand: boxes, Polish letters, a menu, an input field, an alert and a timed wait. Esc in the
// menu ends it with status 0; Ctrl+C, SIGTERM or SIGHUP with 128 + the signal. A signal that
// was ignored when the demo started stays ignored (as under nohup); the terminal going away
// then still ends the demo, with status 0. The same program on the Windows console, where
// Ctrl+C, Ctrl+Break and the window closed stand for those signals (demo_stop.hpp).
#include <cstdio>
#include <string>

#include "app/console/console.hpp"
#include "app/console/system_console.hpp"
#include "demo_stop.hpp"
#include "runtime/cp852.hpp"
#include "runtime/tick_clock.hpp"

namespace {

void drawMain(app::Console& c, const std::string& status) {
  using runtime::utf8ToCp852;
  c.setColour("");
  c.clearScreen();
  c.setColour("R/N");
  c.writeAt(1, 1, utf8ToCp852("Konsola: próba ekranu"));
  c.box(3, 0, 10, 47, app::BoxStyle::kSingle);
  c.box(7, 1, 7, 46, app::BoxStyle::kSingle);
  c.setColour("W+/B");
  c.box(12, 50, 16, 78, app::BoxStyle::kDouble);
  c.writeAt(14, 52, utf8ToCp852("Zażółć gęślą jaźń"));
  c.setColour("");
  c.writeAt(18, 0, status);
  c.addPrompt(4, 1, "1. Pole z cyfra 1..4");
  c.addPrompt(5, 1, "2. Komunikat");
  c.addPrompt(6, 1, "3. Czekaj 2 sekundy");
  c.addPrompt(8, 1, utf8ToCp852("4. Koniec (też Esc)"));
}

}  // namespace

int main() {
  demo::DemoStop stop;
  runtime::RealTickClock clock(stop.flag(), stop.wake());
  std::string error;
  int status = 0;
  {
    auto terminal = app::openSystemConsole(clock, error);
    if (!terminal) {
      std::fprintf(stderr, "console_demo: %s\n", error.c_str());
      return 1;
    }
    app::Console console(clock, *terminal);
    std::string line = "Wybierz.";
    int choice = 1;
    for (;;) {
      drawMain(console, line);
      choice = console.menu(choice);
      if (choice == 0 || choice == 4 || console.stopRequested()) break;
      if (choice == 1) {
        console.writeAt(4, 30, "Port =");
        app::InputField field{4, 37, "1", "9",
                              [](const std::string& v) { return v >= "1" && v <= "4"; }};
        const int key = console.editField(field);
        line = key == 27 ? "Pole: Esc" : "Pole: " + console.fieldValue();
      } else if (choice == 2) {
        const int button = console.alert("Komunikat: wybierz przycisk", {"Tak", "Nie"});
        line = "Przycisk " + std::to_string(button);
      } else {
        // Short: the end-to-end test waits it out on the real clock.
        const int key = console.waitKey(0.3);
        line = key == 0 ? "Czas minal" : "Klawisz " + std::to_string(key);
      }
    }
  }  // the terminal is given back here, before anything is printed
  if (stop.status() != 0) status = stop.status();
  std::printf("console_demo: koniec\n");
  return status;
}
