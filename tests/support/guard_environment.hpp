#pragma once
// The variables that carry the port guard (tests/guard) into a program that a test starts with
// an environment of its own making. AddressSanitizer's settings go along: they tell it that
// the guard is loaded before it.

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

}  // namespace test_support
