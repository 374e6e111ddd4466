#pragma once
// The id of a rate change, unique to it: the same on its attempt, outcome and found lines.
//
//   newChangeId(random)
//       32 hex digits from 16 random bytes, in the form of a UUID v4; nullopt with `why` when
//       there were no random bytes (a change is then not begun). `random` fills the bytes
//       (records/random_bytes.hpp by default).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace app {

using RandomSource = std::function<std::optional<std::string>(unsigned char*, std::size_t)>;

std::optional<std::string> newChangeId(std::string& why, const RandomSource& random = {});

}  // namespace app
