// A small Windows program for the console display's test under Wine and for trying it by hand:
// a picture with the program's colours, frames and Polish letters, the codes of the last keys
// on row 20 (newest last), the notice in a window smaller than 80x25. Esc ends it with status
// 0, even under the notice; Ctrl+C with 130.
// clang-format off
#include <windows.h>
// clang-format on

#include <cstdio>
#include <string>

#include "app/console/colour_setting.hpp"
#include "app/console/keys.hpp"
#include "app/console/screen.hpp"
#include "app/console/screen_presenter.hpp"
#include "app/console/windows/console_display.hpp"
#include "app/console/windows/console_input.hpp"
#include "runtime/cp852.hpp"

namespace {

// Draws one fixed picture into an app::Screen, shows it through a ScreenPresenter on the
// ConsoleDisplay, then loops on key and resize events. The loop sleeps until the console input or
// this event is signalled. The control handler and main share only this event, so it is created
// before the handler is registered.
HANDLE stopEvent = nullptr;

// Windows runs this on a thread of its own, so it only sets the event and leaves the rest to main;
// TRUE keeps the default handler from ending the process.
BOOL WINAPI onControl(DWORD) {
  SetEvent(stopEvent);
  return TRUE;
}

app::Attr colour(std::string_view setting) {
  return app::parseColourSetting(setting, app::parseColourSetting("", {}))[0];
}

// CP852 has one byte a character, so each byte fills one cell: the 17 characters of the Polish
// sample take columns 52 to 68. What would pass the last column is cut off.
void text(app::Screen& screen, int row, int col, std::string_view utf8, app::Attr attr) {
  for (const char ch : runtime::utf8ToCp852(utf8)) {
    if (col >= app::kCols) break;
    screen.at(row, col++) = app::Cell{static_cast<std::uint8_t>(ch), attr};
  }
}

// The bounds are inclusive and, unlike in text(), not clipped: the caller keeps them on the
// screen.
void frame(app::Screen& screen, int top, int left, int bottom, int right, app::Attr attr) {
  for (int c = left + 1; c < right; ++c) {
    screen.at(top, c) = {0xCD, attr};
    screen.at(bottom, c) = {0xCD, attr};
  }
  for (int r = top + 1; r < bottom; ++r) {
    screen.at(r, left) = {0xBA, attr};
    screen.at(r, right) = {0xBA, attr};
  }
  screen.at(top, left) = {0xC9, attr};
  screen.at(top, right) = {0xBB, attr};
  screen.at(bottom, left) = {0xC8, attr};
  screen.at(bottom, right) = {0xBC, attr};
}

}  // namespace

int main() {
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
  std::string error;
  int status = 0;
  {
    auto display = app::ConsoleDisplay::open(true, error);
    // Opened only after the display, so that error still holds the display's message when that
    // failed.
    auto input = display ? app::ConsoleInput::open(error) : nullptr;
    if (!display || !input) {
      std::fprintf(stderr, "console_display_demo: %s\n", error.c_str());
      return 2;
    }
    app::Screen screen;
    text(screen, 0, 30, "T A K S O R", colour("R/N"));
    frame(screen, 3, 0, 10, 47, colour("R/N"));
    text(screen, 4, 1, "1. Wybor COMu", colour("N/W"));
    text(screen, 5, 1, "2. Stawki", colour("W/N"));
    text(screen, 5, 50, "wybierz COM", colour("R*/N"));
    frame(screen, 12, 50, 16, 78, colour("W+/B"));
    text(screen, 14, 52, "Zażółć gęślą jaźń", colour("W+/B"));
    text(screen, 24, 0, "Naciśnij OK na drukarce", colour("W+/R"));
    screen.at(24, 79) = {'#', colour("W/N")};
    app::ScreenPresenter presenter(*display);
    presenter.show(screen);
    std::string codes;
    // With both signalled the lower index wins, so waiting keys are taken before a stop.
    const HANDLE waits[] = {static_cast<HANDLE>(input->handle()), stopEvent};
    for (bool running = true; running;) {
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) {
        status = 130;
        break;
      }
      const app::ConsoleEvents events = input->take();
      if (events.resized) {
        display->resized();
        presenter.redraw();
      }
      for (const int key : events.keys) {
        if (key == app::kKeyEsc) {
          running = false;
          break;
        }
        // Cuts to the last 60 characters before adding: from 63 the first 3 go, and key 27 with
        // its space makes 63 again.
        codes = codes.substr(codes.size() > 60 ? codes.size() - 60 : 0) + " " + std::to_string(key);
        text(screen, 20, 0, "klawisze:" + codes, colour("W/N"));
        presenter.show(screen);
      }
    }
  }
  return status;
}
