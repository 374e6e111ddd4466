// A small Windows program for the console's test under Wine and for trying it by hand: the
// console layer (colours, frames, Polish letters, the light bar) on the Windows console, the
// codes of the keys pressed on row 20 (newest last), the notice in a window smaller than
// 80x25. "d" shows "czekam" on row 21, waits until two more keys are typed, then drops the
// type-ahead. Esc ends it with status 0, even under the notice; Ctrl+C or Ctrl+Break with 130.
// clang-format off
#include <windows.h>
// clang-format on

#include <csignal>
#include <cstdio>
#include <string>

#include "app/console/console.hpp"
#include "app/console/keys.hpp"
#include "app/console/system_console.hpp"
#include "runtime/cp852.hpp"
#include "runtime/tick_clock.hpp"

namespace {

volatile std::sig_atomic_t stopped = 0;
HANDLE stopEvent = nullptr;

BOOL WINAPI onControl(DWORD) {
  stopped = 1;
  SetEvent(stopEvent);
  return TRUE;
}

void draw(app::Console& c) {
  using runtime::utf8ToCp852;
  c.setColour("");
  c.clearScreen();
  c.setColour("R/N");
  c.writeAt(0, 30, "T A K S O R");
  c.box(3, 0, 10, 47, app::BoxStyle::kDouble);
  c.setColour("R*/N");
  c.writeAt(5, 50, "wybierz COM");
  c.setColour("W+/B");
  c.box(12, 50, 16, 78, app::BoxStyle::kDouble);
  c.writeAt(14, 52, utf8ToCp852("Zażółć gęślą jaźń"));
  c.setColour("W+/R");
  c.writeAt(24, 0, utf8ToCp852("Naciśnij OK na drukarce"));
  c.setColour("");
  c.writeAt(24, 79, "#");
  c.writeAt(4, 1, "1. Wybor COMu");
  c.setColour("N/W");
  c.writeAt(4, 1, "1. Wybor COMu");  // the light bar
  c.setColour("");
  c.writeAt(5, 1, "2. Stawki");
}

}  // namespace

int main() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
  runtime::RealTickClock clock(&stopped, stopEvent);
  std::string error;
  {
    auto backend = app::openSystemConsole(clock, error);
    if (!backend) {
      std::fprintf(stderr, "windows_console_demo: %s\n", error.c_str());
      return 2;
    }
    app::Console console(clock, *backend);
    draw(console);
    std::string codes;
    for (;;) {
      const int key = console.waitKey(0);
      if (console.stopRequested()) return 130;
      if (key == app::kKeyEsc) break;
      if (key == 'd') {
        console.writeAt(21, 0, "czekam");
        console.show();
        for (int i = 0; i < 1000 && backend->countTypeAhead() < 2; ++i) Sleep(10);
        console.discardTypeAhead();
        console.writeAt(21, 0, "      ");
      }
      codes = codes.substr(codes.size() > 60 ? codes.size() - 60 : 0) + " " + std::to_string(key);
      console.writeAt(20, 0, "klawisze:" + codes);
    }
  }
  return 0;
}
