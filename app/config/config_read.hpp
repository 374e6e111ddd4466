#pragma once
// A configuration file read whole, a file per system (config_read_posix.cpp,
// config_read_windows.cpp), where "~" leads and what separates a path's folders.
//
//   readWhole(path, text)
//       the file's bytes appended to `text`, or why not. Only a regular file is read, and
//       only one that may be believed (POSIX: config/trusted_file.hpp).

#include <cstddef>
#include <string>

namespace app {

// More than any configuration needs; stops a mistaken --config /dev/zero from reading forever.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// Why a file could not be read; error 0 when it was.
struct ReadFailure {
  int error = 0;               // errno of the failed step; EFBIG when the file is too large
  bool pathBlocked = false;    // the file could not even be looked up (a folder on the way)
  const char* kind = nullptr;  // what the path is when it is no regular file
  std::string untrusted{};     // why the file may not be believed (error EPERM)
};

ReadFailure readWhole(const std::string& path, std::string& text);

// What ends a folder's name in a path: '/', and on Windows '\\' too ("~\\wire.log").
extern const char* const kPathSeparators;
inline bool isPathSeparator(char c) {
  for (const char* s = kPathSeparators; *s != '\0'; ++s)
    if (*s == c) return true;
  return false;
}

}  // namespace app
