#pragma once
// Port names as each system has them (a file per system): the devices COM1..COM4 stand for when
// nothing maps them elsewhere, and a device as the operator names it in the system's own form.

#include <array>
#include <string>

namespace serial {

std::array<std::string, 4> defaultComPaths();
// On Windows "COM7" (any case) is \\.\COM7, the one name that opens COM10 and above too;
// everything else, and every name elsewhere, stays as given.
std::string systemDevicePath(std::string given);

}  // namespace serial
