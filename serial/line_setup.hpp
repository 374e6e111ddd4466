#pragma once
// Line settings as termios values (serial/line_settings.hpp says which are valid).

#include <termios.h>

#include "line_settings.hpp"

namespace serial {

// Byte transport without any processing and reads that never wait in the kernel; size,
// parity, stop bits and speed stay as they were.
void makeRaw(termios& t);

// Stages rate and frame into `t`; true when both were valid (the FIFO step comes next).
bool stageLine(termios& t, const LineSettings& line);

}  // namespace serial
