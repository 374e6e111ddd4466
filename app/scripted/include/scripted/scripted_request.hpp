#pragma once
// What --read and --program are asked to do. The command line's parser fills it in place
// (CommandLine::request), so a flag it reads reaches the action with nothing copied between.

#include <optional>
#include <string>

#include "rates/rate_sets.hpp"

namespace app {

struct ScriptedRequest {
  bool program = false;  // --program; else --read
  RateSet set = RateSet::kNew;
  bool check = false;
  bool force = false;
  int port = 1;
  std::optional<std::string> note = std::nullopt;  // --note, or the configuration's note

  bool operator==(const ScriptedRequest&) const = default;
};

}  // namespace app
