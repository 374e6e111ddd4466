// Where the configuration files are on Windows: the machine's under %PROGRAMDATA%, then the
// user's under %APPDATA% (roaming with the user's profile), each taksor\taksor.conf.
#include "config/config_file.hpp"
#include "config/windows_folders.hpp"

namespace app {

std::vector<std::string> configFiles(const EnvironmentLookup& env) {
  std::vector<std::string> files;
  const char* system = env("TAKSOR_SYSTEM_CONFIG");
  if (system != nullptr && *system != '\0') {
    files.emplace_back(system);
  } else if (const auto machine = knownFolder(env, "PROGRAMDATA")) {
    files.push_back(*machine + "\\taksor\\taksor.conf");
  }
  if (const auto user = knownFolder(env, "APPDATA")) {
    files.push_back(*user + "\\taksor\\taksor.conf");
  }
  return files;
}

}  // namespace app
