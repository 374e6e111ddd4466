#pragma once
// The name of an errno value ("EBUSY"), a file per system (error_name_posix.cpp,
// error_name_windows.cpp); nullptr for a number without one.

namespace app {

const char* errorName(int error);

}  // namespace app
