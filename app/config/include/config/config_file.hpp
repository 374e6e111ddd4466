#pragma once
// Configuration files: lines `key = value`, blank lines and `#` comments (a whole line, or
// after a blank at the end of a value). Keys: com1..com4 (the tty of that COM number), log,
// audit (file paths: a leading "~" or "~/" is the home, "~NAME" or a "~" without a home is an
// error naming the line), note (a text kept as it is). Blanks around key and value are dropped.
//
//   readConfigFile(path, required, settings, home)
//                     applies the file's lines to `settings`, each later line over earlier ones.
//                     A missing file is no error unless `required`; nor is one whose folder
//                     cannot be searched (the error comes back `passedOver`, to be shown as a
//                     warning). A path that is no regular file is refused unopened; a file
//                     that someone else could have written or swapped (trusted_file.hpp) is
//                     refused, required or not, before a line of it is used. The error
//                     names the file and the line (0 when the file itself could not be read);
//                     `settings` may then hold the lines before the bad one, so callers stop.
//   configFiles(env)  the files in the order they are read, later winning: the system file
//                     (TAKSOR_SYSTEM_CONFIG when set, for tests; else /etc/taksor.conf), then
//                     $XDG_CONFIG_HOME/taksor/taksor.conf (~/.config/taksor/taksor.conf when
//                     XDG_CONFIG_HOME is unset, empty or relative; none when HOME is unset too).
//                     On Windows: %PROGRAMDATA%\taksor\taksor.conf, then
//                     %APPDATA%\taksor\taksor.conf (config_places_windows.cpp).
//                     `--config FILE` comes after them and is required to exist.
//   loadConfiguration(files, extra)
//                     reads `files` (optional) and then `extra` (required) when given; the
//                     files passed over are in `warnings`.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Settings {
  std::array<std::optional<std::string>, 4> devices;  // com1..com4
  std::optional<std::string> log;
  std::optional<std::string> audit;
  std::optional<std::string> note;  // kept as it is written
};

struct ConfigError {
  std::string file;
  int line = 0;             // 1-based; 0: the file as a whole
  std::string message;      // without the file and line
  bool passedOver = false;  // an optional file that could not be looked for: a warning
};

// "FILE:LINE: message" (or "FILE: message"), control bytes escaped: one line for stderr.
std::string describe(const ConfigError& error);

std::optional<ConfigError> readConfigFile(const std::string& path, bool required,
                                          Settings& settings, const std::string& home = {});

// Looks a variable of the environment up; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

std::vector<std::string> configFiles(const EnvironmentLookup& env);

// What "~" in a path stands for: HOME when absolute, else the password database's home; ""
// when neither gives one.
std::string homeFolder(const EnvironmentLookup& env);

struct Configuration {
  Settings settings;
  std::optional<ConfigError> error;
  std::vector<ConfigError> warnings;
};

Configuration loadConfiguration(const std::vector<std::string>& files,
                                const std::optional<std::string>& extra,
                                const std::string& home = {});

}  // namespace app
