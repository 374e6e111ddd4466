/*
 * Turns a typed character into a key code or none.
 */
#include "character_key.hpp"

#include "app/console/keys.hpp"
#include "runtime/cp852.hpp"

namespace app {

std::optional<int> characterKey(char32_t c) {
  if (c == U'\r' || c == U'\n') return kKeyEnter;
  if (c == 0x7F || c == 0x08) return kKeyBackspace;
  // Tested before the control range, which would return 0 as a key.
  if (c == 0) return std::nullopt;
  if (c < 0x20) return static_cast<int>(c);
  const auto byte = runtime::unicodeToCp852(c);
  if (byte && *byte >= 0x20) return *byte;
  return std::nullopt;
}

}  // namespace app
