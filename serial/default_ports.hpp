#pragma once
// The devices COM1..COM4 stand for when nothing maps them elsewhere: the system's own names
// (a file per system).

#include <array>
#include <string>

namespace serial {

std::array<std::string, 4> defaultComPaths();

}  // namespace serial
