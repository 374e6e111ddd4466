#pragma once
// The console the operator program runs on, whichever system it was built for: the terminal
// (terminal.hpp) on Linux, the console window (windows_console.hpp) on Windows. nullptr with
// `error` set when there is none; given back, as it was, when the object goes.

#include <memory>
#include <string>

#include "app/console/console_backend.hpp"
#include "runtime/tick_clock.hpp"

namespace app {

std::unique_ptr<ConsoleBackend> openSystemConsole(runtime::TickClock& clock, std::string& error);

}  // namespace app
