/*
 * Makes the terminal the system console, passing its nullptr and `error` on unchanged.
 */
#include "app/console/system_console.hpp"

#include "app/console/terminal.hpp"

namespace app {

std::unique_ptr<ConsoleBackend> openSystemConsole(runtime::TickClock& clock, std::string& error) {
  return Terminal::open(clock, error);
}

}  // namespace app
