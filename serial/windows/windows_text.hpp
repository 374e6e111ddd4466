#pragma once
// What the Windows files of serial/ share: paths as the wide API takes them, and the system's
// errors as the errno values the layers above already word (no such port, in use, access
// denied), with the system's own words beside them.

#include <string>

namespace serial::windows {

// UTF-8 to UTF-16; "" for text that is not UTF-8.
std::wstring widePath(const std::string& path);
// The errno that GetLastError's `error` comes to for an open, a read or a write.
int errnoOf(unsigned long error);
// FormatMessageW's text for `error`, in UTF-8, without the closing line break.
std::string systemMessage(unsigned long error);

}  // namespace serial::windows
