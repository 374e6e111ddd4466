#pragma once
// The kernel's 32-bit encoding of a device number, as TIOCGDEV and the tty field of
// /proc/<pid>/stat give it: minor bits 0-7 and 20-31, major bits 8-19.

#include <sys/sysmacros.h>
#include <sys/types.h>

namespace inspection {

inline dev_t decodedDevice(unsigned int encoded) {
  return ::makedev((encoded >> 8) & 0xFFFU, (encoded & 0xFFU) | ((encoded >> 12) & 0xFFF00U));
}

}  // namespace inspection
