#pragma once
// A folder Windows names in the environment (%APPDATA%, %PROGRAMDATA%, %LOCALAPPDATA%): its
// value when that is an absolute path (C:\..., \\server\share\...), none otherwise.

#include <optional>
#include <string>

#include "config/config_file.hpp"

namespace app {

inline std::optional<std::string> knownFolder(const EnvironmentLookup& env, const char* name) {
  const char* value = env(name);
  if (value == nullptr) return std::nullopt;
  const std::string folder(value);
  const bool drive = folder.size() >= 3 && folder[1] == ':' && folder[2] == '\\';
  const bool share = folder.starts_with("\\\\");
  if (!drive && !share) return std::nullopt;
  // One separator between the folder and what follows.
  return folder.ends_with('\\') ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace app
