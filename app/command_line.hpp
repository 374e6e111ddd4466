#pragma once
// The program's command line, read with glibc's getopt_long:
//
//   taksor [COMMON]... [PORT]                                   the menu
//   taksor [COMMON]... --read [--json] [PORT]                   read the table, print it, exit
//   taksor [COMMON]... --program new|old [--check] [--force] [--json] [PORT]
//   taksor [COMMON]... --list-ports [--json]                    the machine's serial ports
//   taksor [COMMON]... --find [--json]                          which port answers
//   taksor --help | -h | --version
//   COMMON: --com N=DEVICE (repeatable)  --demo  --config FILE  --log FILE  --audit FILE
//           --no-audit (of --audit and --no-audit the later wins)
//
// Only arguments that begin with "--", and "-h", are options: "-1" is a plain argument. "--"
// ends the options. A value is given as --opt=value or --opt value; an unambiguous beginning of
// a long name stands for it. The first plain argument is PORT, further ones are ignored. The
// menu hands PORT to TAKSOR as text, whatever it says (TAKSOR decides whether it names a
// port); --read and --program use COM1 when PORT is left out and refuse anything but 1 to 4;
// --list-ports and --find ignore it.
//
// Every option is one row of the table in command_line.cpp (name, value, help text, what it
// sets here); the rules between options are in that file's finish().

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/escape_controls.hpp"
#include "rates/rate_sets.hpp"
#include "scripted/scripted_request.hpp"

namespace app {

struct CommandLine {
  // kMenu: the console program; kRead, kProgram: the scripted actions; kListPorts, kFind: the
  // port diagnostics.
  enum class Action { kMenu, kRead, kProgram, kListPorts, kFind, kHelp, kVersion, kError };
  Action action = Action::kMenu;
  std::array<std::string, 4> devices;  // "" keeps the default device of that COM number
  bool demo = false;
  std::optional<std::string> port;  // the first plain argument, as given
  // --read's and --program's own: the set, --check, --force, and PORT, checked, or 1 when left
  // out. The action is handed this very request.
  ScriptedRequest request;
  bool json = false;
  std::optional<std::string> config;  // --config FILE, read after the system's and the user's
  // The wire log's and the audit record's files, from the command line or the configuration.
  std::optional<std::string> log;
  std::optional<std::string> audit;
  bool noAudit = false;  // --no-audit: no record, whatever the configuration says
  std::string error;     // one line naming the option, for kError
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// The synopsis, for a usage error on stderr: a few lines, ending in a newline.
std::string usageText();

// --help: the synopsis, every option with its default, the exit statuses and where the manual
// is; ends in a newline.
std::string helpText();

}  // namespace app
