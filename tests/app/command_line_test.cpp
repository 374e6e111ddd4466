/*
 * Hands argument lists to parseCommandLine and compares the CommandLine that comes back, field by
 * field. The tests are mostly tables: parse() makes the result for a row, shown() labels that row
 * in a failure, and the parser's own error text is printed when the action is not the expected
 * one. Plain menu lines, scripted requests, diagnostics, logs and refused lines have separate
 * tables, because each looks at different fields. The last test reads the help and usage texts
 * instead.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/command_line.hpp"

namespace app {
namespace {

using Action = CommandLine::Action;
using Arguments = std::vector<std::string_view>;

// The list holds string_views, so the characters must outlive the call. They do here: the words
// are string literals or the constants at namespace scope.
CommandLine parse(Arguments arguments) {
  return parseCommandLine(arguments);
}

// Brackets keep an empty argument visible, so {"--read", ""} is shown as [--read][]. Control bytes
// are escaped before they get into the test's log.
std::string shown(const Arguments& arguments) {
  std::string out;
  for (const auto a : arguments) out += "[" + escapeControls(a) + "]";
  return out;
}

// For the menu the port is kept as the text that was typed and is not judged: "7", "abc" and ""
// all come through, and only nullopt means that none was given. A scripted action is stricter: the
// same "7" after --read is an error in MalformedArgumentsNameTheOption.
TEST(CommandLine, MenuWithPortDevicesAndDemo) {
  struct Case {
    Arguments arguments;
    std::optional<std::string> port;
    // The index is the COM number less one, so 3=/dev/ttyS9 lands in devices[2]. An empty string
    // marks a number without a mapping, and a later --com for the same number replaces the earlier
    // one.
    std::array<std::string, 4> devices;
    bool demo;
  };
  // In --com=4=/dev/pts/9 the first '=' ends the option's name and the second ends the COM number.
  // After "--" every word is plain, so --demo there becomes the port and the demo flag stays
  // false.
  const Case cases[] = {
      {{}, std::nullopt, {}, false},
      {{"2"}, "2", {}, false},
      {{"7"}, "7", {}, false},  // no port: TAKSOR decides
      {{"abc"}, "abc", {}, false},
      {{""}, "", {}, false},
      // Only "--" arguments and -h are options; further plain arguments are ignored.
      {{"-1"}, "-1", {}, false},
      {{"-x", "2"}, "-x", {}, false},
      {{"-"}, "-", {}, false},
      {{"-hx"}, "-hx", {}, false},
      {{"2", "3"}, "2", {}, false},
      {{"abc", "1", "3"}, "abc", {}, false},
      {{"-\x1b[?1049h"}, "-\x1b[?1049h", {}, false},
      {{"--com", "1=/dev/ttyUSB0", "1"}, "1", {"/dev/ttyUSB0", "", "", ""}, false},
      {{"--com=4=/dev/pts/9", "--com", "2=/x", "--com", "2=/y"},
       std::nullopt,
       {"", "/y", "", "/dev/pts/9"},
       false},
      {{"--com", "3=-dash"}, std::nullopt, {"", "", "-dash", ""}, false},  // a value, whatever
      {{"--demo"}, std::nullopt, {}, true},
      {{"--dem"}, std::nullopt, {}, true},  // an unambiguous beginning
      {{"1", "--demo", "2"}, "1", {}, true},
      {{"--demo", "--com", "3=/dev/ttyS9", "1"}, "1", {"", "", "/dev/ttyS9", ""}, true},
      {{"--", "--demo"}, "--demo", {}, false},
      {{"--", "1", "--help"}, "1", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::kMenu) << line.error;
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.devices, c.devices);
    EXPECT_EQ(line.demo, c.demo);
  }
}

// The longest note taken: 500 characters of two bytes each.
const std::string kLongestNote = [] {
  std::string note;
  // These two bytes are one character in UTF-8. The note is therefore 1000 bytes long, and a limit
  // counted in bytes would refuse it.
  for (int i = 0; i < 500; ++i) note += "\xc4\x85";
  return note;
}();
// One character over the limit: 501 characters in 1001 bytes. It is built from kLongestNote and so
// has to stay below it, since constants of one file are initialized in the order they are written.
const std::string kNoteTooLong = kLongestNote + "x";
const std::string kFarTooLong(5000, 'x');

// The request is what the action is handed, as it is: every scripted flag lands in it.
TEST(CommandLine, ScriptedActions) {
  struct Case {
    Arguments arguments;
    Action action;
    // Members a row does not name keep their defaults, and the default set is the one that "new"
    // selects. That is why --program old followed by --program new equals {.program = true}.
    ScriptedRequest request;
    bool json;
  };
  // The first plain word is the port wherever it stands: in 2 --read --json 9 the port is 2 and
  // the 9 is dropped without a check. An empty --note= is a note that was given, unlike no note at
  // all.
  const Case cases[] = {
      {{"--read"}, Action::kRead, {}, false},
      {{"--read", "3"}, Action::kRead, {.port = 3}, false},
      {{"2", "--read", "--json", "9"}, Action::kRead, {.port = 2}, true},
      {{"--program", "new"}, Action::kProgram, {.program = true}, false},
      {{"--program=old", "--check", "--force", "4"},
       Action::kProgram,
       {.program = true, .set = RateSet::kOld, .check = true, .force = true, .port = 4},
       false},
      {{"--pro", "old", "--json", "--", "2"},
       Action::kProgram,
       {.program = true, .set = RateSet::kOld, .port = 2},
       true},
      {{"--program", "old", "--program", "new"}, Action::kProgram, {.program = true}, false},
      {{"--read", "--read", "--demo"}, Action::kRead, {}, false},
      {{"--program", "new", "--note", "ticket 4471 / JK"},
       Action::kProgram,
       {.program = true, .note = "ticket 4471 / JK"},
       false},
      {{"--read", "--note="}, Action::kRead, {.note = ""}, false},
      // 500 characters, however many bytes they take.
      {{"--read", "--note", kLongestNote}, Action::kRead, {.note = kLongestNote}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << line.error;
    // The comparison itself answers only yes or no, so members are streamed beside it to show
    // where the two requests part.
    EXPECT_TRUE(line.request == c.request)
        << "program " << line.request.program << " set " << static_cast<int>(line.request.set)
        << " check " << line.request.check << " force " << line.request.force << " port "
        << line.request.port;
    EXPECT_EQ(line.json, c.json);
  }
}

// Giving the same action twice is no conflict, as --find --find shows. --config goes with any of
// these actions or with none, and the last one given wins: /a and then /b leaves /b.
TEST(CommandLine, PortDiagnosticsAndConfiguration) {
  struct Case {
    Arguments arguments;
    Action action;
    bool json;
    std::optional<std::string> config;
  };
  const Case cases[] = {
      {{"--list-ports"}, Action::kListPorts, false, std::nullopt},
      {{"--list-ports", "--json", "3"}, Action::kListPorts, true, std::nullopt},  // PORT ignored
      {{"--find", "--com", "2=/dev/pts/4"}, Action::kFind, false, std::nullopt},
      {{"--json", "--find", "--find"}, Action::kFind, true, std::nullopt},
      {{"--config", "/tmp/t.conf", "--list-ports"}, Action::kListPorts, false, "/tmp/t.conf"},
      {{"--config=/a", "--config=/b"}, Action::kMenu, false, "/b"},
      {{"--conf", "x.conf", "--read"}, Action::kRead, false, "x.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.config, c.config);
  }
  // The table has no column for devices, so the mapping beside --find is checked here. The outer
  // parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(parse({"--find", "--com", "2=/dev/pts/4"}).devices,
            (std::array<std::string, 4>{"", "/dev/pts/4", "", ""}));
}

// Whichever of --audit and --no-audit comes later also undoes the other: a path followed by
// --no-audit leaves no path and the flag set, and the reverse order leaves the path and the flag
// clear.
TEST(CommandLine, WireLogAndAuditRecordOfTheLaterWord) {
  struct Case {
    Arguments arguments;
    std::optional<std::string> log;
    std::optional<std::string> audit;
    bool noAudit;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, false},
      {{"--log", "/t/wire.log", "--read"}, "/t/wire.log", std::nullopt, false},
      {{"--audit=/t/a.jsonl"}, std::nullopt, "/t/a.jsonl", false},
      {{"--audit", "/t/a.jsonl", "--no-audit"}, std::nullopt, std::nullopt, true},
      {{"--no-audit", "--audit", "/t/a.jsonl"}, std::nullopt, "/t/a.jsonl", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
    const CommandLine line = parse(c.arguments);
    EXPECT_NE(line.action, Action::kError) << line.error;
    EXPECT_EQ(line.log, c.log);
    EXPECT_EQ(line.audit, c.audit);
    EXPECT_EQ(line.noAudit, c.noAudit);
  }
  EXPECT_EQ(parse({"--log"}).error, "option '--log' needs a value");
  EXPECT_EQ(parse({"--no-audit=yes"}).error, "option '--no-audit' takes no value");
}

// Nothing after --help or --version is looked at, so --bogus behind --version does no harm, while
// --bogus ahead of --help is reached first and is the error.
TEST(CommandLine, HelpAndVersionEndTheReadingWhereTheyStand) {
  EXPECT_EQ(parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(parse({"-h"}).action, Action::kHelp);
  EXPECT_EQ(parse({"--he"}).action, Action::kHelp);
  EXPECT_EQ(parse({"2", "--version", "--bogus"}).action, Action::kVersion);
  EXPECT_EQ(parse({"--demo", "--help", "--read", "7"}).action, Action::kHelp);
  EXPECT_EQ(parse({"--bogus", "--help"}).action, Action::kError);
}

// The expected text is a part of the message, not the whole of it. For --c it is only the start of
// the list, as --config begins with the same letters and may follow.
TEST(CommandLine, MalformedArgumentsNameTheOption) {
  struct Case {
    Arguments arguments;
    std::string_view named;
  };
  const Case cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--bogus=1"}, "'--bogus=1'"},
      {{"--com"}, "'--com' needs a value"},
      {{"--com", "5=/dev/ttyS0"}, "'5=/dev/ttyS0'"},
      {{"--com", "0=/dev/ttyS0"}, "'0=/dev/ttyS0'"},
      {{"--com", "1"}, "'1'"},
      {{"--com", "1="}, "'1='"},
      {{"--com", "1:/dev/ttyS0"}, "'1:/dev/ttyS0'"},
      {{"--com=12=/dev/x"}, "'12=/dev/x'"},
      {{"--com="}, "--com needs N=DEVICE"},
      {{"--demo=yes"}, "'--demo' takes no value"},
      {{"--help=x"}, "'--help' takes no value"},
      {{"--demo", "--com", "1=/dev/ttyS0"}, "--demo"},
      {{"--c"}, "ambiguous option '--c': --com, --check"},
      {{"--program"}, "'--program' needs a value"},
      {{"--program", "mid"}, "'mid'"},
      {{"--program", "NEW"}, "'NEW'"},
      {{"--read", "--program", "new"}, "--read and --program"},
      {{"--program", "old", "--read"}, "--read and --program"},
      {{"--check"}, "--check needs --program"},
      {{"--read", "--force"}, "--force needs --program"},
      {{"--json"}, "--json needs --read, --program, --list-ports or --find"},
      {{"--list-ports", "--find"}, "--list-ports and --find cannot be combined"},
      {{"--find", "--read"}, "--read and --find cannot be combined"},
      {{"--list-ports", "--program", "new"}, "--program and --list-ports cannot be combined"},
      {{"--find", "--check"}, "--check needs --program"},
      {{"--config"}, "'--config' needs a value"},
      {{"--read", "7"}, "'7'"},
      {{"--read", "abc", "1"}, "'abc'"},
      {{"--program", "new", "0"}, "'0'"},
      {{"--read", "-1"}, "'-1'"},
      {{"--read", ""}, "''"},
      {{"--read", "--note", kNoteTooLong}, "--note is too long: 501 characters, at most 500"},
      {{"--program", "new", "--note", kFarTooLong},
       "--note is too long: 5000 characters, at most 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.arguments));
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
    Arguments arguments;
    std::string_view named;
  };
  // A control byte turns into \x and two upper-case hex digits, so a line feed before a 2 reads
  // \x0A2. The bytes C2 9B are UTF-8 for U+009B, a control character that can open a terminal
  // sequence by itself, although neither byte is below 0x20.
  const Case cases[] = {
      {{"--\x1b[?1049h"}, "'--\\x1B[?1049h'"},
      {{"--read", "\n2"}, "'\\x0A2'"},
      {{"--com", "1\x07/dev/x"}, "'1\\x07/dev/x'"},
      {{"--bad\xc2\x9b"}, "'--bad\\xC2\\x9B'"},
      {{"--\x7f"}, "'--\\x7F'"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::kError);
    EXPECT_NE(line.error.find(c.named), std::string::npos) << line.error;
    for (const char ch : line.error) {
      // Where char is signed, a byte such as 0x9B would be negative without this cast and be
      // reported as a negative number.
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " in " << line.error;
    }
  }
}

TEST(CommandLine, HelpFitsTheTerminalAndPointsToTheManual) {
  const std::string help = helpText();
  std::istringstream lines(help);
  for (std::string row; std::getline(lines, row);) EXPECT_LE(row.size(), 80u) << row;
  // A find() result of 0 means that the text begins with these words, not merely that it contains
  // them.
  EXPECT_EQ(help.find("Usage: taksor"), 0u);
  EXPECT_NE(help.find("  -h, --help"), std::string::npos);
  EXPECT_NE(help.find("man taksor"), std::string::npos);
  EXPECT_EQ(usageText().find("Usage: taksor"), 0u);
}

}  // namespace
}  // namespace app
