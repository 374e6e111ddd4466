#pragma once
// What a wait of the tick clock watches, on Windows: a handle that is signalled when it is
// ready (an overlapped read's event, the console input, an event of the program's own). A
// handle has one signalled state: the events asked for say nothing, and a ready handle
// reports kWaitReadable.

namespace runtime {

using WaitHandle = void*;  // a HANDLE, without <windows.h> in every file
inline constexpr WaitHandle kNoWaitHandle = nullptr;
inline constexpr short kWaitReadable = 0x1;
inline constexpr short kWaitError = 0x8;

}  // namespace runtime
