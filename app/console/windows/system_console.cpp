/*
 * Makes the Windows console the backend that openSystemConsole() returns, passing errors through.
 */
#include "app/console/system_console.hpp"

#include "app/console/windows_console.hpp"

namespace app {

std::unique_ptr<ConsoleBackend> openSystemConsole(runtime::TickClock& clock, std::string& error) {
  return WindowsConsole::open(clock, error);
}

}  // namespace app
