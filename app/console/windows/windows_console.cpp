/*
 * Joins the console's display and input into one backend that shows screens and hands out keys.
 * Events pass through takeReady(), which refits the display after a resize and queues keys in
 * ahead_; nextKey(), countTypeAhead() and takeTypeAhead() all work from that queue. Between rounds
 * nextKey() sleeps in the clock's wait on the input handle.
 */
#include "app/console/windows_console.hpp"

#include <cstdlib>

#include "../screen_presenter.hpp"
#include "app/console/keys.hpp"
#include "console_display.hpp"
#include "console_input.hpp"

namespace app {

namespace {

// A wait with no limit still names a tick: this one is years away.
constexpr std::uint32_t kNoLimitTicks = 0x40000000;

bool noColour() {
  const char* value = std::getenv("NO_COLOR");
  // Set but empty counts as not set, so colours stay on.
  return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<WindowsConsole> WindowsConsole::open(runtime::TickClock& clock,
                                                     std::string& error) {
  auto input = ConsoleInput::open(error);
  if (!input) return nullptr;
  auto display = ConsoleDisplay::open(!noColour(), error);
  // Leaving here destroys input, which puts the console's input mode back.
  if (!display) return nullptr;
  return std::unique_ptr<WindowsConsole>(
      new WindowsConsole(clock, std::move(display), std::move(input)));
}

WindowsConsole::WindowsConsole(runtime::TickClock& clock, std::unique_ptr<ConsoleDisplay> display,
                               std::unique_ptr<ConsoleInput> input)
    : clock_(clock),
      display_(std::move(display)),
      input_(std::move(input)),
      presenter_(std::make_unique<ScreenPresenter>(*display_)) {}

// The display goes first: the user's buffer is shown again before the input modes come back.
WindowsConsole::~WindowsConsole() {
  // The presenter was built on *display_, so it goes before the display does.
  presenter_.reset();
  display_.reset();
  input_.reset();
}

void WindowsConsole::show(const Screen& screen) {
  presenter_->show(screen);
}

void WindowsConsole::takeReady() {
  const ConsoleEvents events = input_->take();
  if (events.resized) {
    // The buffer gets its new size before anything is drawn again.
    display_->resized();
    presenter_->redraw();
  }
  for (const int key : events.keys) {
    // While the presenter is hidden, keys other than Esc are dropped, not saved for later.
    if (presenter_->hidden() && key != kKeyEsc) continue;
    ahead_.push_back(key);
  }
}

std::optional<int> WindowsConsole::nextKey(const Screen& screen,
                                           std::optional<std::uint32_t> until) {
  show(screen);
  for (;;) {
    takeReady();
    // Keys come before the stop request and the time limit: one already typed is returned even
    // when until has passed.
    if (!ahead_.empty()) {
      const int key = ahead_.front();
      ahead_.pop_front();
      return key;
    }
    if (clock_.stopRequested()) return kKeyStop;
    const std::uint32_t now = clock_.now();
    if (until && runtime::tickReached(now, *until)) return std::nullopt;
    // Other wakes just start the loop again, so an event that yields no key, such as a resize, is
    // handled and the wait resumes.
    const runtime::WaitResult w = clock_.waitUntil(input_->handle(), runtime::kWaitReadable,
                                                   until ? *until : now + kNoLimitTicks);
    if (w.wake == runtime::Wake::Stopped) return kKeyStop;
  }
}

std::size_t WindowsConsole::countTypeAhead() {
  takeReady();
  return ahead_.size();
}

void WindowsConsole::discardTypeAhead() {
  // Typed keys can be in two places, the console's queue and ahead_, and both are emptied.
  input_->discard();
  ahead_.clear();
}

runtime::WaitHandle WindowsConsole::wakeFd() const {
  return input_->handle();
}

std::vector<int> WindowsConsole::takeTypeAhead() {
  // Fetches what still waits in the console, so the result includes keys typed since the last
  // read.
  takeReady();
  std::vector<int> keys(ahead_.begin(), ahead_.end());
  ahead_.clear();
  return keys;
}

}  // namespace app
