#pragma once

#include <optional>

namespace app {

// The key a typed character stands for, on a terminal and on the Windows console alike: Enter,
// Backspace, a control key, or the code page 852 byte of a printable character; none for a
// character that code page 852 does not have.
std::optional<int> characterKey(char32_t c);

}  // namespace app
