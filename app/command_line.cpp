/*
 * Turns the program's arguments into one CommandLine, and prints the synopsis and help from the
 * same option table. parseCommandLine builds getopt_long's tables from kOptions and hands each
 * option to its row's apply function, which writes into the CommandLine or returns an error line.
 * Once the arguments are used up, finish() checks the rules that span several options, so options
 * may come in whatever order. The first error ends parsing and comes back as an Action::kError
 * result. getopt_long keeps its position in global variables, so two parses must not run at the
 * same time.
 */
#include "command_line.hpp"

#include <getopt.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/note_limit.hpp"
#include "help_places.hpp"
#include "menu/start_up_port.hpp"
#include "output/escape_controls.hpp"

namespace app {

namespace {

using Action = CommandLine::Action;
// What an option does to the command line: nothing returned, or the error line.
using Apply = std::optional<std::string> (*)(CommandLine&, std::string_view value);

// Error lines repeat what the user typed only through here, so control characters in an argument
// pass through escapeControls first.
std::string quoted(std::string_view argument) {
  return "'" + escapeControls(argument) + "'";
}

// The action options in the order --help lists them.
constexpr std::pair<Action, const char*> kActionNames[] = {{Action::kRead, "--read"},
                                                           {Action::kProgram, "--program"},
                                                           {Action::kListPorts, "--list-ports"},
                                                           {Action::kFind, "--find"}};

// An action option; a second, different one is an error.
std::optional<std::string> setAction(CommandLine& line, Action action) {
  // kMenu means no action was chosen yet, and repeating the same action is accepted. The message
  // takes its names in table order, not in the order typed: "--find --read" gives "--read and
  // --find cannot be combined".
  if (line.action != Action::kMenu && line.action != action) {
    std::string both;
    for (const auto& [named, name] : kActionNames) {
      if (named == line.action || named == action)
        both += both.empty() ? name : std::string(" and ") + name;
    }
    return both + " cannot be combined";
  }
  line.action = action;
  return std::nullopt;
}

// Splits "N=DEVICE" by position: "3=/dev/ttyS5" puts "/dev/ttyS5" into devices[2]. The size test
// comes first, so value[0] and value[1] exist when they are read, and "3=" is refused because no
// device follows. An empty entry in devices therefore means that no --com named that port. A
// repeated N overwrites the earlier device.
std::optional<std::string> mapDevice(CommandLine& line, std::string_view value) {
  if (value.size() < 3 || value[1] != '=' || value[0] < '1' || value[0] > '4')
    return "--com needs N=DEVICE with N from 1 to 4, not " + quoted(value);
  line.devices[static_cast<std::size_t>(value[0] - '1')] = std::string(value.substr(2));
  return std::nullopt;
}

// The set is stored before setAction can report a conflict. That does no harm, as an error makes
// parseCommandLine drop this whole CommandLine. With "--program new --program old" the later set
// stays.
std::optional<std::string> chooseSet(CommandLine& line, std::string_view value) {
  if (value == "new") {
    line.request.set = RateSet::kNew;
  } else if (value == "old") {
    line.request.set = RateSet::kOld;
  } else {
    return "--program needs new or old, not " + quoted(value);
  }
  return setAction(line, Action::kProgram);
}

// One row drives three things: value decides whether getopt_long demands an argument, apply
// carries the option out, and the texts make its entry in --help. A new option needs only a new
// row, plus a rule in finish() if it depends on others.
struct Option {
  const char* name;   // the long name, without "--"
  char shortName;     // the one-letter name after a single dash, or 0
  const char* value;  // the value's name in --help; nullptr: the option takes none
  const char* help;   // for --help; "\n" starts a continuation line
  Apply apply;
};

// Every option of the program. --help lists them in this order.
const Option kOptions[] = {
    {"com", 0, "N=DEVICE", help::kComOption, mapDevice},
    {"demo", 0, nullptr, "COM1 is a built-in emulated printer (default: off)",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       line.demo = true;
       return std::nullopt;
     }},
    {"read", 0, nullptr, "read the rate table, print it and exit",
     [](CommandLine& line, std::string_view) { return setAction(line, Action::kRead); }},
    {"program", 0, "new|old",
     "program the new set (23, 8, 0, 5) or the old one\n"
     "(22, 7, 0, 3) and exit: the table is read first, written\n"
     "only when it differs, then read back and compared",
     chooseSet},
    {"check", 0, nullptr, "with --program: write nothing, say whether it would\n(default: off)",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       // Only recorded here: --check may stand before --program, so whether the two go together
       // can be told only in finish().
       line.request.check = true;
       return std::nullopt;
     }},
    {"force", 0, nullptr,
     "with --program: write even when the table already holds\nthe set (default: off)",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       line.request.force = true;
       return std::nullopt;
     }},
    {"list-ports", 0, nullptr,
     "list the serial ports with their COM numbers, names,\n"
     "driver, owner and whether they can be used, and exit;\n"
     "opens no device",
     [](CommandLine& line, std::string_view) { return setAction(line, Action::kListPorts); }},
    {"find", 0, nullptr,
     "send the status query (the byte 0x05) to every free\n"
     "port at once, or only to the --com ones when any are\n"
     "given, say which answered like a fiscal printer, exit",
     [](CommandLine& line, std::string_view) { return setAction(line, Action::kFind); }},
    {"json", 0, nullptr,
     "with --read, --program, --list-ports or --find: one\n"
     "JSON value on one line on stdout (default: off)",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       line.json = true;
       return std::nullopt;
     }},
    {"config", 0, "FILE", help::kConfigOption,
     [](CommandLine& line, std::string_view value) -> std::optional<std::string> {
       line.config = std::string(value);
       return std::nullopt;
     }},
    {"log", 0, "FILE",
     "append every byte on the line to FILE: a header line\n"
     "per open, then one line a burst with the process id,\n"
     "the milliseconds since the open, > to the printer or <\n"
     "from it, hex and text (default: off, or the\n"
     "configuration's log)",
     [](CommandLine& line, std::string_view value) -> std::optional<std::string> {
       line.log = std::string(value);
       return std::nullopt;
     }},
    {"audit", 0, "FILE", help::kAuditOption,
     [](CommandLine& line, std::string_view value) -> std::optional<std::string> {
       line.audit = std::string(value);
       // Each of --audit and --no-audit undoes what the other set, which is how the later one
       // wins.
       line.noAudit = false;
       return std::nullopt;
     }},
    {"note", 0, "TEXT",
     "a ticket number or the technician's mark, kept in every\n"
     "audit record line and the JSON result (default: the\n"
     "configuration's note, else none); at most 500\n"
     "characters",
     [](CommandLine& line, std::string_view value) -> std::optional<std::string> {
       if (const auto problem = noteProblem(value)) return "--note is too long: " + *problem;
       line.request.note = std::string(value);
       return std::nullopt;
     }},
    {"no-audit", 0, nullptr, "write no audit record (default: the record is written)",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       line.audit.reset();
       line.noAudit = true;
       return std::nullopt;
     }},
    {"help", 'h', nullptr, "show this text and exit",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       // Set directly and not through setAction, so "--read --help" shows the help instead of
       // reporting a conflict. parseCommandLine returns right after this, before finish() runs.
       line.action = Action::kHelp;
       return std::nullopt;
     }},
    {"version", 0, nullptr, "show the version and exit",
     [](CommandLine& line, std::string_view) -> std::optional<std::string> {
       line.action = Action::kVersion;
       return std::nullopt;
     }},
};

// Starting at 256 keeps the long options apart from the other results of getopt_long: 1 for a
// plain argument, '?' and ':' for errors, and the letters of short options. "--com" is row 0 and
// comes back as 256, "--demo" as 257.
constexpr int kFirstLongValue = 256;  // getopt_long's value for kOptions[i]: 256 + i

// Takes an int so that a result of getopt_long can be passed as it is. '?', ':' and the values
// from 256 up match no row and give nullptr. Rows without a short name hold 0 and are skipped, so
// 0 never finds one of them.
const Option* shortOption(int letter) {
  for (const Option& option : kOptions)
    if (option.shortName != 0 && option.shortName == letter) return &option;
  return nullptr;
}

// The rules between options, once all are read.
std::optional<std::string> finish(CommandLine& line) {
  // The two groups differ in how they treat PORT: --read and --program need a number from 1 to 4,
  // while the port diagnostics leave it unchecked. Both groups allow --json.
  const bool action = line.action == Action::kRead || line.action == Action::kProgram;
  const bool diagnostic = line.action == Action::kListPorts || line.action == Action::kFind;
  if (line.demo && !line.devices[0].empty())
    return "--demo puts the emulated printer on COM1; --com 1=DEVICE cannot be used with it";
  if (line.request.check && line.action != Action::kProgram) return "--check needs --program";
  if (line.request.force && line.action != Action::kProgram) return "--force needs --program";
  if (line.json && !action && !diagnostic)
    return "--json needs --read, --program, --list-ports or --find";
  // Without a PORT, request.port keeps the default it was built with. For the menu the text stays
  // in line.port unchecked.
  if (action && line.port) {
    const auto number = startUpPort(*line.port);
    const char* name = line.action == Action::kRead ? "--read" : "--program";
    if (!number)
      return std::string("PORT must be 1 to 4 with ") + name + ", not " + quoted(*line.port);
    line.request.port = *number;
  }
  // The request carries its own flag for reading or programming, so it has to be set from the
  // final action, after all options were applied.
  line.request.program = line.action == Action::kProgram;
  return std::nullopt;
}

// Why getopt_long refused the option in `argument` (it returned '?' or ':').
std::string refusal(std::string_view argument, int result, int longValue) {
  // Cuts "--demo=1" to "--demo", so the message names the option without its value. The argument
  // starts with "--" here, because plainDash() has already taken the single-dash ones that are no
  // option; that keeps substr(2) below within range.
  const std::string_view name = argument.substr(0, argument.find('='));
  if (result == ':') return "option " + quoted(name) + " needs a value";
  // longValue is getopt's optopt. For a known long option given a value it does not take, glibc
  // puts that option's own number there: "--demo=1" arrives as '?' with 257. An unknown or
  // ambiguous name leaves it below 256.
  if (longValue >= kFirstLongValue) return "option " + quoted(name) + " takes no value";
  std::string candidates;
  for (const Option& option : kOptions) {
    if (std::string_view(option.name).starts_with(name.substr(2)))
      candidates += std::string(candidates.empty() ? "" : ", ") + "--" + option.name;
  }
  // A comma in the list means at least two names fit: "--no" gives "--note, --no-audit". The
  // length test keeps an argument such as "--=x" out, whose empty name would fit every row; it is
  // reported as unknown.
  if (name.size() > 2 && candidates.find(',') != std::string::npos)
    return "ambiguous option " + quoted(name) + ": " + candidates;
  return "unknown option " + quoted(argument);
}

// Starts from a fresh CommandLine, so nothing from the options read before the error reaches the
// caller.
CommandLine failed(std::string message) {
  CommandLine result;
  result.action = Action::kError;
  result.error = std::move(message);
  return result;
}

// A single dash and something after it that is not a one-letter option: a plain argument.
bool plainDash(const char* argument) {
  // "--", long options and a lone "-" are left to getopt_long, which returns the lone "-" as a
  // plain argument. Of the rest, "-h" is an option, while "-1" and "-hx" are plain.
  if (argument[0] != '-' || argument[1] == '-' || argument[1] == '\0') return false;
  return argument[2] != '\0' || shortOption(argument[1]) == nullptr;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
  // getopt_long wants argv: writable copies, the program's name first, a null at the end.
  std::vector<std::string> copies = {"taksor"};
  // copies must not change from here on: argv holds pointers into its strings, and a reallocation
  // would move the short ones, whose text lies inside the string object.
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  std::vector<option> longOptions;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    // The null flag pointer makes getopt_long return the number in the last field instead of
    // storing it. That number carries the row's index, so kOptions and longOptions must keep the
    // same order.
    longOptions.push_back({kOptions[i].name, kOptions[i].value ? required_argument : no_argument,
                           nullptr, kFirstLongValue + static_cast<int>(i)});
  }
  // The all-zero entry ends the table; getopt_long gets no length and would read past the end
  // without it.
  longOptions.push_back({nullptr, 0, nullptr, 0});
  // Plain arguments in their place among the options ('-'), no messages of getopt's own (':').
  std::string shortOptions = "-:";
  for (const Option& option : kOptions)
    if (option.shortName != 0) shortOptions += option.shortName;

  CommandLine line;
  const auto plain = [&line](std::string_view argument) {
    if (!line.port) line.port = std::string(argument);  // further ones are ignored
  };
  // getopt_long keeps its place in globals. Index 0 starts it afresh, which an empty first
  // call does, so that the look at each argument below can run from the first one on.
  opterr = 0;
  optind = 0;
  getopt_long(1, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
  optind = 1;
  for (;;) {
    // getopt would take "-1" for a short option. It never stops inside an argument here: the
    // one-letter options take no value and stand alone.
    if (optind < argc && plainDash(argv[static_cast<std::size_t>(optind)])) {
      // Steps over the argument by hand, since getopt_long has not seen it. A value such as the
      // "-1" in "--note -1" does not come here: getopt_long has consumed it with its option, and
      // optind already stands behind it.
      plain(argv[static_cast<std::size_t>(optind)]);
      ++optind;
      continue;
    }
    const int result =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    // -1 means the arguments are used up or "--" was met; in both cases optind is left at the
    // first argument not yet handled.
    if (result == -1) break;
    std::optional<std::string> error;
    if (result == 1) {
      plain(optarg);
    } else if (const Option* letter = shortOption(result)) {
      error = letter->apply(line, {});
    } else if (result >= kFirstLongValue) {
      const Option& chosen = kOptions[static_cast<std::size_t>(result - kFirstLongValue)];
      // optarg is null for an option without a value, and a string_view must not be built from a
      // null pointer.
      error = chosen.apply(line, optarg != nullptr ? optarg : "");
    } else {
      // After a refusal optind has moved past the argument, so the refused one is at optind - 1.
      error = refusal(argv[static_cast<std::size_t>(optind - 1)], result, optopt);
    }
    if (error) return failed(std::move(*error));
    // Returning at once means that what follows is not looked at: "--help --bogus" shows the help,
    // while "--bogus --help" is an error.
    if (line.action == Action::kHelp || line.action == Action::kVersion) return line;
  }
  // After "--": plain arguments only.
  for (int i = optind; i < argc; ++i) plain(argv[static_cast<std::size_t>(i)]);
  // Runs after the loop above because PORT may come after "--", and finish() checks it.
  if (auto error = finish(line)) return failed(std::move(*error));
  return line;
}

// helpText() repeats these synopsis lines in a literal of its own, so a change to one has to be
// made in both.
std::string usageText() {
  return "Usage: taksor [OPTION]... [PORT]\n"
         "       taksor [OPTION]... --read [--json] [PORT]\n"
         "       taksor [OPTION]... --program new|old [--check] [--force] [--json] [PORT]\n"
         "       taksor [OPTION]... --list-ports [--json]\n"
         "       taksor [OPTION]... --find [--json]\n"
         "       taksor --help | --version\n"
         "Try 'taksor --help' for more information.\n";
}

std::string helpText() {
  std::string text =
      "Usage: taksor [OPTION]... [PORT]\n"
      "       taksor [OPTION]... --read [--json] [PORT]\n"
      "       taksor [OPTION]... --program new|old [--check] [--force] [--json] [PORT]\n"
      "       taksor [OPTION]... --list-ports [--json]\n"
      "       taksor [OPTION]... --find [--json]\n"
      "       taksor --help | --version\n"
      "Reprograms the VAT rate table of a fiscal printer on a serial port: in a menu\n"
      "on the terminal, or with --read or --program without one.\n"
      "\n"
      "  PORT              the COM port, 1 to 4: the menu opens it at once (anything\n"
      "                    else: no connection, COM1 preselected); --read and\n"
      "                    --program use it (default: COM1). Further plain arguments\n"
      "                    are ignored.\n";
  // The column where the help texts begin. A head must leave two blanks before it: "  --com
  // N=DEVICE" has 16 characters and fits, "  --program new|old" has 19 and gets a line of its own.
  constexpr std::size_t kColumn = 20;
  for (const Option& option : kOptions) {
    std::string head = "  ";
    if (option.shortName != 0) head += std::string("-") + option.shortName + ", ";
    head += "--" + std::string(option.name);
    if (option.value != nullptr) head += " " + std::string(option.value);
    const std::string_view help = option.help;
    // A long head gets a line of its own.
    if (head.size() + 2 > kColumn) head.append("\n").append(kColumn, ' ');
    // Pads a short head to the column. A head that was just given its own line is already longer,
    // and the max keeps resize from cutting it.
    head.resize(std::max(head.size(), kColumn), ' ');
    text += head;
    for (std::size_t start = 0;;) {
      const std::size_t end = help.find('\n', start);
      // For the last line end is npos, so the count is far too large; substr stops at the end of
      // the text.
      text += std::string(help.substr(start, end - start)) + "\n";
      if (end == std::string_view::npos) break;
      text += std::string(kColumn, ' ');
      start = end + 1;
    }
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0    done: the menu ended with Esc, or read, unchanged, would-program,\n"
      "       programmed\n"
      "  1    any other failure, or a result that could not be written to stdout\n"
      "  2    a bad command line or configuration file, a wire log that cannot\n"
      "       be opened, or --program while the audit record cannot be written\n"
      "       (nothing is sent)\n"
      "  3    the port could not be used (missing, busy, no permission, no tty)\n"
      "  4    the printer did not answer (JSON kind no-answer, code -3), or the\n"
      "       line was lost (line-lost, -2); --find: no port answered like a\n"
      "       fiscal printer\n"
      "  5    the printer refused the command\n"
      "  6    the printer's reply could not be used, or the read-back differs\n"
      "  7    the printer cancelled the change: nobody confirmed it with OK there\n"
      "  128+N  ended by signal N (Ctrl+C: 130; a terminal that went away: 129,\n"
      "       as its hang-up; JSON kind stopped, code -12)\n"
      "\n"
      "Environment:\n"
      "  NO_COLOR          when set and not empty, the menu is drawn without colour\n"
      "                    (reverse video and bold where colour marks something)\n"
      "\n"
      "Full documentation: man taksor\n";
  return text;
}

}  // namespace app
