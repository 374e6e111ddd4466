#pragma once
// Serves a FiscalPrinter on a byte line (a pty master or a real tty), either from its own
// thread or step by step from the caller's thread.
//
//   LineServer(line, printer, options, observer)
//                     takes ownership of the non-blocking descriptor `line`. `observer`, when
//                     not -1, is a descriptor of the far end (a pty slave) that pump() watches to
//                     know that its answers have arrived there; it stays the caller's.
//   start()           runs the serving thread: it blocks in ppoll on the line and a wake pipe,
//                     never spins; false when the thread or its pipe could not be made. The
//                     destructor stops and joins it.
//   pump(tick)        for tests on a manual clock, in the caller's thread: reads what the line
//                     holds, feeds the printer and writes its answers, returning once they have
//                     reached the observer (bounded by a second). What the far end wrote before
//                     the call is read then: a pty's read hands over the input still on its
//                     way through the kernel before it reports the line empty, so a far end in
//                     the pumping thread needs no wait. For one in another thread or process,
//                     a quiet line is waited on for up to options.settleUs. `tick` times the
//                     late-status fault. Returns the number of bytes received. Do not mix with
//                     start().
//   hangUp()          closes the line now (a pty's far end then sees a hang-up).
//   releaseLate()     sends the held-back late bytes at once.
//   dropUnsent()      forgets the answers the line has not taken yet. A real line has no
//                     flow control: a flood runs its course whether anyone reads or not, and
//                     what the far end's buffer cannot hold is lost. A pty pushes back instead,
//                     so a test calls this where the flood would have ended.
//   withPrinter(f)    runs f(FiscalPrinter&) under the server's lock, for assertions or to
//                     change fault modes while serving.
//   press(key)        a key of the printer's keypad; what it makes the printer send (a held
//                     status byte) goes out on the line. Returns what the display shows then.
//   display()         what the display shows.
//   buffered()        the bytes it holds: received and not yet fed (paced), answers the line
//                     has not taken, late bytes held back.
//   pollFailures()    how often the serving thread's poll failed.
//
// Memory stays bounded however long it serves: answers beyond kMaxQueued unsent bytes are
// lost, as on a line whose far end does not read; a paced server stops reading once kMaxIncoming
// bytes wait to be fed, so the far end is held back as a real line would pace it; at most
// kMaxHeld late answers are held. A poll that keeps failing is retried after a pause
// (options.pollErrorPauseMs), never in a tight loop.
//
// Faults of the line itself (ServeOptions): pacing every byte at 9600 baud 8N1 (thread only;
// both directions share one line time, so an exchange takes its wire time), hang-up after a
// number of received bytes, and the delay of late bytes (thread: real milliseconds; pump: ticks
// of 55 ms counted from the tick at which they were held back).
//
// The printer's own time (how long its display asks for OK) runs on the same clock: the
// monotonic clock for the thread, pump's ticks (55 ms each, from the first pump) otherwise.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "emulator/fiscal_printer.hpp"
#include "runtime/unique_fd.hpp"

namespace emulator {

inline constexpr std::size_t kMaxQueued = 1 << 20;
inline constexpr std::size_t kMaxIncoming = 1 << 16;
inline constexpr std::size_t kMaxHeld = 1024;

struct Buffered {
  std::size_t incoming = 0;
  std::size_t outgoing = 0;
  std::size_t held = 0;
};

struct ServeOptions {
  bool paced = false;                   // every byte takes 10 bits at 9600 bit/s
  std::size_t hangUpAfter = 0;          // non-zero: close the line after this many bytes came in
  std::int32_t lateDelayMs = 21000;     // longer than the library's 20 s read time-out
  std::int32_t settleUs = 0;            // pump only: a far end that writes from elsewhere
  std::int32_t pollErrorPauseMs = 100;  // thread only: before a failed poll is tried again
};

class LineServer {
 public:
  LineServer(runtime::UniqueFd line, FiscalPrinter printer, ServeOptions options,
             int observer = -1);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  bool start();
  void stop();
  std::size_t pump(std::uint32_t tick);
  void hangUp();
  void releaseLate();
  void dropUnsent();
  bool lineOpen() const;
  void withPrinter(const std::function<void(FiscalPrinter&)>& f);
  std::string press(Key key);
  std::string display() const;
  Buffered buffered() const;
  std::uint64_t pollFailures() const { return pollFailures_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::string bytes;
    Clock::time_point due;
    std::uint32_t dueTick = 0;
  };
  struct Incoming {
    std::string bytes;
    Clock::time_point due;
  };

  void serve();
  std::string readAvailable(bool signalled);
  void accept(std::string bytes, Clock::time_point now, std::uint32_t tick, bool paced);
  void feed(const std::string& bytes, Clock::time_point now, std::uint32_t tick);
  std::size_t writeOutput(Clock::time_point now, bool paced);
  void queueOutput(const std::string& bytes, Clock::time_point now);
  void closeLine();
  void waitUntilObserved(int before, std::size_t written);
  void wake();
  // Moves the printer's time on to `now` (thread) or `tick` (pump) and sends what it says.
  void advancePrinter(Clock::time_point now);
  void advancePrinterTo(std::uint32_t tick);

  mutable std::mutex mutex_;
  runtime::UniqueFd line_;
  FiscalPrinter printer_;
  ServeOptions options_;
  int observer_;
  runtime::UniqueFd wakeRead_;
  runtime::UniqueFd wakeWrite_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> pollFailures_{0};
  bool hangUpRequested_ = false;
  bool lineFailed_ = false;
  std::size_t receivedCount_ = 0;
  std::string out_;
  std::size_t outPos_ = 0;
  std::deque<Incoming> incoming_;
  std::size_t incomingBytes_ = 0;
  std::deque<Held> held_;
  Clock::time_point lineFree_{};
  Clock::time_point nextByteAt_{};
  std::optional<Clock::time_point> printerTime_;  // how far the printer's time has come
  std::optional<std::uint32_t> printerTick_;
};

}  // namespace emulator
