#pragma once
// The wire log's file as each system has it (a file per system): WireLog::open, and a line
// appended in one write.

#include <cstddef>

namespace serial {

// Appends `count` bytes in one write to descriptor `fd`: the bytes written, or -1 with the
// errno in `error`.
long appendToFile(int fd, const char* bytes, std::size_t count, int& error);

}  // namespace serial
