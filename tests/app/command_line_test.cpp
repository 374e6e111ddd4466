#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.hpp"

namespace app {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string_view> arguments) {
  return parseCommandLine(arguments);
}

TEST(CommandLine, RunsWithPortDevicesAndDemo) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::string> port;
    std::array<std::string, 4> devices;
    bool demo;
  };
  const Case cases[] = {
      {{}, std::nullopt, {}, false},
      {{"2"}, "2", {}, false},
      {{"7"}, "7", {}, false},  // no port: TAKSOR decides
      {{"abc"}, "abc", {}, false},
      {{"0"}, "0", {}, false},
      {{"9"}, "9", {}, false},
      {{""}, "", {}, false},
      {{"--com", "1=/dev/ttyUSB0", "1"}, "1", {"/dev/ttyUSB0", "", "", ""}, false},
      {{"--com=4=/dev/pts/9", "--com", "2=/x", "--com", "2=/y"},
       std::nullopt,
       {"", "/y", "", "/dev/pts/9"},
       false},
      {{"--demo"}, std::nullopt, {}, true},
      {{"--demo", "--com", "3=/dev/ttyS9", "1"}, "1", {"", "", "/dev/ttyS9", ""}, true},
      {{"--", "--demo"}, "--demo", {}, false},
      {{"-"}, "-", {}, false},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : std::string(c.arguments[0]));
    EXPECT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.devices, c.devices);
    EXPECT_EQ(line.demo, c.demo);
  }
}

TEST(CommandLine, HelpAndVersionWinOverTheRest) {
  EXPECT_EQ(parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(parse({"2", "--version", "--bogus"}).action, Action::kVersion);
  EXPECT_EQ(parse({"--demo", "--help"}).action, Action::kHelp);
}

TEST(CommandLine, MalformedArgumentsNameTheOption) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view named;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"-1"}, "-1"},
      {{"--com"}, "--com"},
      {{"--com", "5=/dev/ttyS0"}, "5=/dev/ttyS0"},
      {{"--com", "0=/dev/ttyS0"}, "0=/dev/ttyS0"},
      {{"--com", "1"}, "--com"},
      {{"--com", "1="}, "--com"},
      {{"--com", "1:/dev/ttyS0"}, "1:/dev/ttyS0"},
      {{"--com=12=/dev/x"}, "12=/dev/x"},
      {{"--demo=yes"}, "--demo"},
      {{"--demo", "--com", "1=/dev/ttyS0"}, "--demo"},
      {{"--com", "7=/dev/ttyS0"}, "7=/dev/ttyS0"},
      {{"abc", "3"}, "'3'"},
      {{"1", "--demo", "2"}, "'2'"},
      {{"--", "1", "--help"}, "--help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments.back()));
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
  }
}

// An argument is quoted into the error line; what a terminal would take as a control sequence
// or a line break is written out instead.
TEST(CommandLine, ErrorLineCarriesNoControlBytes) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view named;
  };
  const Case cases[] = {
      {{"-\x1b[?1049h"}, "'-\\x1B[?1049h'"},
      {{"1", "\n2"}, "'\\x0A2'"},
      {{"--com", "1\x07/dev/x"}, "'1\\x07/dev/x'"},
      {{"--bad\xc2\x9b"}, "'--bad\\xC2\\x9B'"},
      {{"--\x7f"}, "'--\\x7F'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
    for (const char ch : line.error) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " in " << line.error;
    }
  }
}

}  // namespace
}  // namespace app
