#pragma once
// The variables that carry the port guard (tests/guard) into a program that a test starts with
// an environment of its own making. AddressSanitizer's settings go along: they tell it that
// the guard is loaded before it.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace test_support {

inline std::vector<std::string> guardEnvironment() {
  std::vector<std::string> kept;
  for (char** e = environ; *e != nullptr; ++e)
    for (const std::string_view name : {"LD_PRELOAD=", "TAKSOR_PORT_GUARD_LOG=", "ASAN_OPTIONS="})
      if (std::string_view(*e).starts_with(name)) kept.emplace_back(*e);
  return kept;
}

// LD_PRELOAD naming copies of the preloaded libraries in `folder`, for a program the test runs
// as another user: the build tree may sit where only its owner can reach it (a clone in a
// folder of mode 0700), and a library the loader cannot open leaves the program unguarded.
// Empty when nothing is preloaded.
inline std::string guardPreloadCopiedTo(const std::string& folder) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || *preload == '\0') return {};
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms(0755));
  std::istringstream names(preload);
  std::string copies;
  for (std::string name; names >> name;) {
    const fs::path copy = fs::path(folder) / fs::path(name).filename();
    fs::copy_file(name, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
    copies += (copies.empty() ? "" : " ") + copy.string();
  }
  return "LD_PRELOAD=" + copies;
}

}  // namespace test_support
