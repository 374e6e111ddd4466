#pragma once
// The program's command line:
//
//   taksor [--com N=DEVICE]... [--demo] [PORT]
//   taksor --help | --version
//
// PORT is handed to TAKSOR as text, whatever it says (TAKSOR decides whether it names a port);
// a second PORT is an error, like an unknown option. --com maps COM N (1..4) to a tty; --demo
// puts the built-in emulated printer on COM1.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  std::array<std::string, 4> devices;  // "" keeps the default device of that COM number
  bool demo = false;
  std::optional<std::string> port;
  std::string error;  // one line naming the option, for kError
};

// Reads the arguments after the program's name.
CommandLine parseCommandLine(std::span<const std::string_view> arguments);

// `text` with control bytes and bytes above ASCII written as \xHH: what comes from outside
// (arguments, the environment) can then neither break a message's line nor send the terminal
// a sequence. Error lines quote arguments this way.
std::string escapeControls(std::string_view text);

// The usage text, several lines, ending in a newline.
std::string usageText();

}  // namespace app
