#pragma once
// The steps that the port takes alike on every system, for the system's own com_port.cpp: the
// waits of the line set-up, the give-up of a failed call and the loss of a line.

#include <cstdint>

#include "com_port.hpp"

namespace serial {

inline constexpr std::uint32_t kFifoOffTicks = 10;
inline constexpr std::uint32_t kCloseDrainTicks = 10;

// Waits `ticks` ticks in the clock; a stop request ends the wait early.
void comWaitTicks(runtime::TickClock& clock, std::uint32_t ticks);

// Records the FIFO choice of a valid line; turning it off costs a short wait.
void comSetFifo(ComPort& port, const LineSettings& line);

// A set-up the device refused: the open fails with `error`, the device closed again.
void comFailOpen(ComPort& port, int error);

// The device goes at once: the system gives a replugged adapter its old name only when nobody
// holds the dead one. What the ring holds stays readable. `error`: the errno that told, 0 for
// a hang-up or end of file.
void comLoseLine(ComPort& port, int error);

enum class Line { kKept, kLost };

// Fails the call: -1. `error`: the errno of the call that failed, 0 for a time-out, a stop or
// a hang-up.
int comGiveUp(ComPort& port, Line line = Line::kKept, int error = 0);

// A write call's bytes are one burst in the wire log, however many writes they took.
class WrittenBurst {
 public:
  explicit WrittenBurst(WireLog* log) : log_(log) {}
  ~WrittenBurst() {
    if (log_ != nullptr) log_->endBurst();
  }
  WrittenBurst(const WrittenBurst&) = delete;
  WrittenBurst& operator=(const WrittenBurst&) = delete;

 private:
  WireLog* log_;
};

}  // namespace serial
