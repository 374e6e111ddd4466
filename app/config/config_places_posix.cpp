// Where the configuration files are on a POSIX system: /etc, and the XDG base directory rules.
#include "config/config_file.hpp"

namespace app {

std::vector<std::string> configFiles(const EnvironmentLookup& env) {
  std::vector<std::string> files;
  const char* system = env("TAKSOR_SYSTEM_CONFIG");
  files.emplace_back(system != nullptr && *system != '\0' ? system : "/etc/taksor.conf");
  // The XDG base directory rules ignore a relative XDG_CONFIG_HOME.
  const char* xdg = env("XDG_CONFIG_HOME");
  const char* home = env("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    files.push_back(std::string(xdg) + "/taksor/taksor.conf");
  } else if (home != nullptr && home[0] == '/') {
    files.push_back(std::string(home) + "/.config/taksor/taksor.conf");
  }
  return files;
}

}  // namespace app
