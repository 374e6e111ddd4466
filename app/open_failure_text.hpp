#pragma once
// Why a port could not be used, in words the operator can act on (Polish, plain ASCII).

#include <string>

#include "serial/serial_calls.hpp"

namespace app {

// The reason for a failed open: no such port, busy in another program, no permission (with
// the group that owns the device), or the system's error number for anything else. "" when
// `failure` records no error.
std::string openFailureText(const serial::OpenFailure& failure);

}  // namespace app
