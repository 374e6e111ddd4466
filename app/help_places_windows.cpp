/*
 * Defines the --help texts for Windows device names and paths, with their line breaks built in.
 */
#include "help_places.hpp"

namespace app::help {

// Backslashes are doubled for the compiler: the port written here with four, a dot and two is
// printed with two, a dot and one.
const char* const kComOption =
    "COM N (1 to 4) is the port DEVICE, e.g. COM7 or\n"
    "\\\\.\\COM12; repeatable (default: COM1..COM4 are\n"
    "\\\\.\\COM1..\\\\.\\COM4)";
const char* const kConfigOption =
    "read FILE after %PROGRAMDATA%\\taksor\\taksor.conf and\n"
    "the user's %APPDATA%\\taksor\\taksor.conf; the command\n"
    "line still wins (default: none)";
const char* const kAuditOption =
    "append the audit record of every rate change to FILE\n"
    "(default: the configuration's audit, else\n"
    "%LOCALAPPDATA%\\taksor\\audit.jsonl)";

}  // namespace app::help
