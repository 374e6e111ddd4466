#pragma once
// What a wait of the tick clock watches, on a POSIX system: a descriptor and poll's events.

#include <poll.h>

namespace runtime {

using WaitHandle = int;
inline constexpr WaitHandle kNoWaitHandle = -1;
// The readiness bits a wait reports (poll's revents).
inline constexpr short kWaitReadable = POLLIN;
inline constexpr short kWaitError = POLLERR;

}  // namespace runtime
