#pragma once
// Which ports answer like a fiscal printer: each is sent the status query, the single byte
// 0x05, at 9600 8N1, and nothing else.
//
//   probePorts(clock, targets, ownTerminal, checks, timeoutMs)
//                     opens every device as the serial module opens its port (what `checks`
//                     refuses, such as a port another program holds, before anything is sent),
//                     sets the line up, drops stale input and sends 0x05 to all of them, then waits
//                     once for all: until the time-out (counted in 55 ms ticks from after the last
//                     query) or a stop. A device that is this program's own terminal is never
//                     opened. Answers are counted to the end of the wait, so one byte (a status
//                     byte) is told from a device that talks on its own. The lines are given back
//                     as they were. One result per device, in the order given.
//
// A line that echoes (a loopback plug, a modem in echo mode) gives the query back: one byte,
// 0x05, which is also the status byte of a printer with bits 0 and 2 set. It is told apart
// only on a line the kernel's own UART drives at its rate (a ttyS or ttyAMA, not a USB
// adapter; the caller says which, ProbeTarget::machineUart): the answer of a printer cannot be
// complete before the query and the answer have both crossed the line, two characters' time from
// the moment the query was written (2.08 ms at 9600 8N1), while an echo can. Anything later, and
// every 0x05 on a pseudo- terminal or a USB adapter (whose latency hides the timing), stays
// undecided.
//
// The wait does not grow with the number of ports: every port shares the one deadline.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/tick_clock.hpp"
#include "serial/open_checks.hpp"

namespace serial {

inline constexpr std::int32_t kProbeTimeoutMs = 500;
// The query and a one-byte answer, ten bits each at 9600 baud.
inline constexpr std::chrono::microseconds kQueryAndAnswerOnTheLine{2 * 10 * 1'000'000 / 9600};

enum class ProbeVerdict {
  kPrinter,          // exactly one byte came back, not 0x05: a status byte
  kPrinterOrEcho,    // exactly 0x05 came back: a printer's status byte or the query echoed
  kEcho,             // 0x05 came back sooner than a printer could have answered: an echo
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
  unsigned char statusByte = 0;  // the first byte that came back
  // From the moment the query was written to the moment the first byte was read; negative
  // when none came.
  std::chrono::microseconds firstByteAfter{-1};
  std::size_t bytesReceived = 0;
  int errorNumber = 0;             // errno of a failed open or set-up
  std::optional<Holder> holder{};  // whose terminal it is, for kSessionTerminal
};

struct ProbeTarget {
  ProbeTarget(std::string path, bool kernelUart = false)  // NOLINT(google-explicit-constructor)
      : device(std::move(path)), machineUart(kernelUart) {}
  std::string device;
  bool machineUart;  // a UART of the machine's own, driven by the kernel at the line's rate
};

// When the query was written and the answer read: the monotonic clock, unless a test gives
// its own.
using ProbeNow = std::function<std::chrono::steady_clock::time_point()>;

std::vector<ProbeResult> probePorts(runtime::TickClock& clock,
                                    const std::vector<ProbeTarget>& targets,
                                    const std::vector<dev_t>& ownTerminal,
                                    const OpenChecks* checks = nullptr,
                                    std::int32_t timeoutMs = kProbeTimeoutMs, ProbeNow now = {});

}  // namespace serial
