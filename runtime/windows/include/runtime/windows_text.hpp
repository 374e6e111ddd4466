#pragma once
// Text between the program's UTF-8 and the wide API's UTF-16, for every layer's Windows files.

#include <string>

namespace runtime::windows {

// UTF-8 to UTF-16; "" for text that is not UTF-8.
std::wstring wide(const std::string& text);
// FormatMessageW's text for `error`, in UTF-8, without the closing line break; "" when the
// system has none.
std::string systemMessage(unsigned long error);

}  // namespace runtime::windows
