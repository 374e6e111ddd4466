/*
 * Settles what can be settled before any job starts. answerAtOnce ends the run for help, version
 * and a bad command line, and configure fills the gaps in the same CommandLine from the
 * configuration files. The wire log's messages are only built here, for the caller to print.
 */
#include "program_start.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config_file.hpp"
#include "output/escape_controls.hpp"

namespace app {

std::optional<int> answerAtOnce(const CommandLine& line, StandardStreams& streams) {
  switch (line.action) {
    case CommandLine::Action::kError:
      // An error goes to stderr with the usage and status 2; requested help goes to stdout with 0.
      streams.err("taksor: " + line.error + "\n" + usageText());
      return 2;
    case CommandLine::Action::kHelp:
      streams.out(helpText());
      return 0;
    case CommandLine::Action::kVersion:
      streams.out("taksor " TAKSOR_VERSION "\n");
      return 0;
    case CommandLine::Action::kMenu:
    case CommandLine::Action::kRead:
    case CommandLine::Action::kProgram:
    case CommandLine::Action::kListPorts:
    case CommandLine::Action::kFind:
      break;
  }
  return std::nullopt;
}

bool configure(CommandLine& line, StandardStreams& streams, bool demoHasCom1) {
  const EnvironmentLookup env = [](const char* name) { return std::getenv(name); };
  const Configuration config = loadConfiguration(configFiles(env), line.config, homeFolder(env));
  // Warnings come before the error check, so they are shown even when loading failed.
  for (const auto& warning : config.warnings)
    streams.err("taksor: warning: " + describe(warning) + "\n");
  if (config.error) {
    streams.err("taksor: " + describe(*config.error) + "\n");
    return false;
  }
  for (std::size_t n = 0; n < 4; ++n) {
    const auto& device = config.settings.devices[n];
    // The command line wins: a file's device fills only an empty entry. Index 0 is COM1, left
    // alone when the demo has it.
    if (line.devices[n].empty() && device && !(n == 0 && demoHasCom1)) line.devices[n] = *device;
  }
  if (!line.log) line.log = config.settings.log;
  // --no-audit must also stop an audit file named in the configuration, so an empty line.audit
  // alone is not enough.
  if (!line.audit && !line.noAudit) line.audit = config.settings.audit;
  if (!line.request.note) line.request.note = config.settings.note;
  return true;
}

// strerror would describe ELOOP as too many levels of links, which hides that the path itself is
// one.
std::string wireLogOpenFailure(const std::string& path, int error) {
  return "taksor: cannot open the wire log " + escapeControls(path) + ": " +
         (error == ELOOP ? "a symbolic link, not the log itself" : std::strerror(error)) + "\n";
}

std::string wireLogIncomplete(const std::string& path, int error) {
  return "taksor: the wire log " + escapeControls(path) +
         " is incomplete: " + std::strerror(error) + "\n";
}

}  // namespace app
