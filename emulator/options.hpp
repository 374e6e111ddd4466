#pragma once
// The command line of fiscal-printer-emulator.
//
//   parseOptions(args)  args without the program name. On success `ok` and the settings; on a
//                       bad option `ok` false and a one-line `error` that names the option.
//   usageText()         the usage, several lines, ending in a newline.

#include <string>
#include <string_view>
#include <vector>

#include "emulator/fiscal_printer.hpp"
#include "emulator/line_server.hpp"

namespace emulator {

struct ProgramOptions {
  Config config;
  ServeOptions serve;
  std::string device;   // empty: serve on a new pty
  std::string control;  // the keypad's socket; empty: none
  bool dateGiven = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  bool ok = false;
  ProgramOptions options;
  std::string error;
};

ParsedOptions parseOptions(const std::vector<std::string_view>& args);

std::string usageText();

}  // namespace emulator
