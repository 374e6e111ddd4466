#include "app/command_line.hpp"

namespace app {

namespace {

std::string quoted(std::string_view argument) {
  return "'" + escapeControls(argument) + "'";
}

CommandLine failed(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::kError;
  result.error = std::move(message);
  return result;
}

// "N=DEVICE" with N 1..4 and a non-empty device; the error text when it is not.
std::optional<std::string> mapDevice(std::string_view value, CommandLine& line) {
  if (value.size() < 3 || value[1] != '=' || value[0] < '1' || value[0] > '4')
    return "--com needs N=DEVICE with N from 1 to 4, not " + quoted(value);
  line.devices[static_cast<std::size_t>(value[0] - '1')] = std::string(value.substr(2));
  return std::nullopt;
}

}  // namespace

std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      if (line.port) return failed("only one PORT may be given, not also " + quoted(argument));
      line.port = std::string(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
    } else if (argument == "--help") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (argument == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (argument == "--demo") {
      line.demo = true;
    } else if (argument == "--com") {
      if (i + 1 == arguments.size()) return failed("--com needs a value N=DEVICE");
      if (auto error = mapDevice(arguments[++i], line)) return failed(*error);
    } else if (argument.starts_with("--com=")) {
      if (auto error = mapDevice(argument.substr(6), line)) return failed(*error);
    } else if (argument.starts_with("--demo=") || argument.starts_with("--help=") ||
               argument.starts_with("--version=")) {
      return failed("option " + quoted(argument.substr(0, argument.find('='))) + " takes no value");
    } else {
      return failed("unknown option " + quoted(argument));
    }
  }
  if (line.demo && !line.devices[0].empty())
    return failed(
        "--demo puts the emulated printer on COM1; --com 1=DEVICE cannot be used with it");
  return line;
}

std::string usageText() {
  return "Usage: taksor [--com N=DEVICE]... [--demo] [PORT]\n"
         "       taksor --help | --version\n"
         "Reprograms the VAT rate table of a fiscal printer on a serial port.\n"
         "  PORT            start connected to COM PORT (1 to 4)\n"
         "  --com N=DEVICE  COM N (1 to 4) is the tty DEVICE, e.g. --com 1=/dev/ttyUSB0;\n"
         "                  by default COM1..COM4 are /dev/ttyS0../dev/ttyS3\n"
         "  --demo          COM1 is a built-in emulated printer\n"
         "  --help          show this text\n"
         "  --version       show the version\n";
}

}  // namespace app
