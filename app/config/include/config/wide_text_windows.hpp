#pragma once
// Paths as the wide API takes them, and the system's errors in words, for the program's own
// files on Windows.

#include <string>

#include "runtime/windows_text.hpp"

namespace app::windows {

using runtime::windows::wide;
// The system's text for `error` (runtime/windows_text.hpp), or its number when it has none.
std::string systemWords(unsigned long error);

}  // namespace app::windows
