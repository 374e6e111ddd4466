#pragma once
// Why a port could not be used, in words the operator can act on (Polish, plain ASCII). The
// menu's second alert and the scripted actions both say it with openFailureText.

#include <string>

#include "serial/open_failure.hpp"

namespace app {

// What the permission advice rests on, as the system shows it for the device.
struct AccessFacts {
  bool known = false;  // the device could be looked at
  unsigned int mode = 0;
  unsigned int gid = 0;
  std::string group{};           // the owning group's name; "" when it has none
  bool userInGroup = false;      // the group database lists this user in the group
  bool sessionHasGroup = false;  // this process has the group now
};

AccessFacts accessFacts(const std::string& device);

// The reason for a failed open; "" when `failure` records no error. The system's facts are
// read for a permission failure; the second form takes them as given.
//   the own terminal     "port jest terminalem tego programu"
//   another's terminal   "port jest terminalem innej sesji (bash, PID 4242)"
//   the console          "port jest konsola systemu"
//   missing              "nie ma takiego portu"
//   not a tty            "to nie jest port szeregowy" (a pseudo-terminal's master too)
//   busy                 "port zajety przez inny program", naming the holder when known
//   no permission        "brak uprawnien do portu", or advice on the device's group when that
//                        group's mode bits grant read and write (never the root group)
std::string openFailureText(const serial::OpenFailure& failure);
std::string openFailureText(const serial::OpenFailure& failure, const AccessFacts& facts);

}  // namespace app
