#pragma once
// Paths as the wide API takes them, and the system's errors in words, for the program's own
// files on Windows.

#include <string>

namespace app::windows {

// UTF-8 to UTF-16; "" for text that is not UTF-8.
std::wstring wide(const std::string& text);
// FormatMessageW's text for `error` in UTF-8, without the closing line break.
std::string systemWords(unsigned long error);

}  // namespace app::windows
