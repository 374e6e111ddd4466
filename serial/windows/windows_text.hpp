#pragma once
// What the Windows files of serial/ share: paths as the wide API takes them, and the system's
// errors as the errno values the layers above already word (no such port, in use, access
// denied), with the system's own words beside them.

#include <string>

#include "runtime/windows_text.hpp"

namespace serial::windows {

using runtime::windows::systemMessage;
using runtime::windows::wide;

// The errno that GetLastError's `error` comes to for an open, a read or a write.
int errnoOf(unsigned long error);

}  // namespace serial::windows
