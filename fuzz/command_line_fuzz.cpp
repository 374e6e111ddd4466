// Whatever the arguments, the command line is read without a crash into one consistent answer:
// a run whose settings all come from the arguments, help or version only when asked for, or
// one printable error line that names an argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool printable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

bool isArgument(const std::vector<std::string_view>& arguments, std::string_view text) {
  for (const auto a : arguments)
    if (a == text) return true;
  return false;
}

// An argument that names the long option `name` ("--demo"), whole or by a beginning, with
// `value` after '=' when one is given.
bool namesOption(const std::vector<std::string_view>& arguments, std::string_view name,
                 std::string_view value = {}) {
  for (const auto a : arguments) {
    const std::size_t eq = std::min(a.find('='), a.size());
    const std::string_view head = a.substr(0, eq);
    if (head.size() > 2 && name.starts_with(head) &&
        (value.empty() || (eq < a.size() && a.substr(eq + 1) == value)))
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The arguments are the input's pieces between NUL bytes, as in argv.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> arguments;
  for (std::size_t start = 0; start <= input.size() && arguments.size() < 32;) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  const app::CommandLine line = app::parseCommandLine(arguments);
  const app::CommandLine again = app::parseCommandLine(arguments);
  check(line.action == again.action && line.error == again.error && line.port == again.port &&
        line.devices == again.devices && line.demo == again.demo && line.request == again.request &&
        line.json == again.json && line.config == again.config && line.log == again.log &&
        line.audit == again.audit);

  using Action = app::CommandLine::Action;
  switch (line.action) {
    case Action::kHelp:
      check(isArgument(arguments, "-h") || namesOption(arguments, "--help"));
      break;
    case Action::kVersion:
      check(namesOption(arguments, "--version"));
      break;
    case Action::kError: {
      check(!line.error.empty() && printable(line.error));
      bool named = false;
      for (const auto a : arguments) {
        // The whole argument, or an option's name or value on either side of '='.
        const std::size_t eq = std::min(a.find('='), a.size());
        for (const std::string_view part :
             {a, a.substr(0, eq), a.substr(eq == a.size() ? eq : eq + 1)})
          if (line.error.find("'" + app::escapeControls(part) + "'") != std::string::npos)
            named = true;
        if (a.starts_with("--") && eq > 2 && line.error.find(a.substr(0, eq)) != std::string::npos)
          named = true;
      }
      check(named);
      break;
    }
    case Action::kRead:
    case Action::kProgram:
      check(line.port ? isArgument(arguments, *line.port) : line.request.port == 1);
      check(line.request.port >= 1 && line.request.port <= 4);
      check(namesOption(arguments, line.action == Action::kRead ? "--read" : "--program"));
      [[fallthrough]];
    case Action::kListPorts:
    case Action::kFind:
      if (line.action == Action::kListPorts) check(namesOption(arguments, "--list-ports"));
      if (line.action == Action::kFind) check(namesOption(arguments, "--find"));
      [[fallthrough]];
    case Action::kMenu:
      check(line.error.empty());
      if (line.port) check(isArgument(arguments, *line.port));
      for (std::size_t com = 0; com < line.devices.size(); ++com) {
        if (line.devices[com].empty()) continue;
        const std::string mapped = std::to_string(com + 1) + "=" + line.devices[com];
        check(isArgument(arguments, mapped) || namesOption(arguments, "--com", mapped));
      }
      check(!(line.demo && !line.devices[0].empty()));
      if (line.demo) check(namesOption(arguments, "--demo"));
      check(!(line.request.check || line.request.force) || line.action == Action::kProgram);
      check(!line.json || line.action != Action::kMenu);
      break;
  }
  return 0;
}
