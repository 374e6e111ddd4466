#pragma once
// Which ports answer like a fiscal printer: each is sent the status query, the single byte
// 0x05, at 9600 8N1, and nothing else.
//
//   probePorts(clock, devices, ownTerminal, roots, timeoutMs)
//                     opens every device as the serial module opens its port (a port another
//                     program holds, as seen under `roots`, is refused before anything is sent),
//                     sets the line up, drops stale input and sends 0x05 to all of them, then waits
//                     once for all: until the time-out (counted in 55 ms ticks from after the last
//                     query) or a stop. A device that is this program's own terminal is never
//                     opened. Answers are counted to the end of the wait, so one byte (a status
//                     byte) is told from a device that talks on its own. The lines are given back
//                     as they were. One result per device, in the order given.
//
// The wait does not grow with the number of ports: every port shares the one deadline.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "serial/port_holders.hpp"
#include "serial/system_roots.hpp"

namespace serial {

inline constexpr std::int32_t kProbeTimeoutMs = 500;

enum class ProbeVerdict {
  kPrinter,          // exactly one byte came back: a status byte
  kSilent,           // nothing came back
  kTalkative,        // more than one byte: some device, not a fiscal printer's status answer
  kLost,             // the device went away during the probe
  kBusy,             // another program holds it; nothing was sent
  kMissing,          // no such device
  kNoPermission,     // this session may not open it
  kNotSerial,        // opened, but no tty
  kOwnTerminal,      // this program's own terminal; not opened
  kSessionTerminal,  // another process's controlling terminal (holder); not opened
  kConsole,          // the kernel's console; not opened
  kFailed,           // another error (errorNumber); nothing or only 0x05 was sent
  kStopped,          // a stop was requested before the wait ended
};

struct ProbeResult {
  std::string device;
  ProbeVerdict verdict = ProbeVerdict::kFailed;
  unsigned char statusByte = 0;  // the answer, for kPrinter
  std::size_t bytesReceived = 0;
  int errorNumber = 0;             // errno of a failed open or set-up
  std::optional<Holder> holder{};  // whose terminal it is, for kSessionTerminal
};

std::vector<ProbeResult> probePorts(runtime::TickClock& clock,
                                    const std::vector<std::string>& devices,
                                    const std::vector<dev_t>& ownTerminal,
                                    const SystemRoots& roots = {},
                                    std::int32_t timeoutMs = kProbeTimeoutMs);

}  // namespace serial
