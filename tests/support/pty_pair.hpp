#pragma once
// Pseudo-terminals and descriptors in tests: the code under test opens the slave path as its
// port, the test plays the far end on the master. Every wait has a deadline.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/unique_fd.hpp"

namespace test_support {

inline constexpr std::chrono::milliseconds kDeadline{5000};

// Milliseconds from now until `end` for poll, 0 once it has passed.
int msLeft(std::chrono::steady_clock::time_point end);

// Writes every byte on the non-blocking `fd`; false on an error or when the deadline passed.
bool writeAll(int fd, std::string_view bytes, std::chrono::milliseconds within = kDeadline);

struct Received {
  std::string bytes;
  bool stopped = false;  // the stop byte came (it is the last of `bytes`)
  bool hungUp = false;   // end of file or a read error: the other side is gone
};

// Reads from the non-blocking `fd` until `count` bytes came, the byte `stop` came, or the
// deadline passed. Looks at least once, so a zero deadline takes what is already there.
Received readBytes(int fd, std::size_t count, std::chrono::milliseconds within, int stop = -1);

class PtyPair {
 public:
  // Throws std::runtime_error when the system has no pseudo-terminal to give.
  PtyPair();

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_.get(); }
  // The slave opened once more by the test: polled and asked for its queue, never read.
  int probe() const { return probe_.get(); }

  // Raw line on the slave: nothing echoes back to the master before the port is set up.
  void makeRaw();
  // Lets any user open the slave, for a second opener that runs unprivileged.
  bool letAnyoneOpen();

  // Writes every byte on the master; false when the deadline passed first.
  bool send(std::string_view bytes, std::chrono::milliseconds within = kDeadline);
  // send(), then returns once all of `bytes` can be read on the slave (the kernel hands them
  // over a moment later); false when a step misses its deadline. Only while nothing reads the
  // slave meanwhile: bytes taken by another thread or process would never be counted.
  bool deliver(std::string_view bytes, std::chrono::milliseconds within = kDeadline);
  // Returns once the slave may write again; false at the deadline.
  bool waitWritable(std::chrono::milliseconds within = kDeadline);
  // Exactly `n` bytes from the master, or fewer when the deadline passed.
  std::string receive(std::size_t n, std::chrono::milliseconds within = kDeadline);
  // Whatever the master has received so far; waits up to `within` for the first byte when
  // none is there yet.
  std::string collect(std::chrono::milliseconds within);
  // Reads from the master until `marker` arrives: everything before it, marker excluded;
  // nullopt when the deadline passed first.
  std::optional<std::string> receiveUntil(char marker,
                                          std::chrono::milliseconds within = kDeadline);
  // The slave's line settings as the kernel holds them.
  termios settings() const;
  // Closes the master: the device goes away under the port.
  void hangUp() { master_.reset(); }
  // Closes the test's own opening of the slave: once nothing else holds it either, the master
  // reads what was written to the end, then hangs up.
  void closeProbe() { probe_.reset(); }

 private:
  runtime::UniqueFd master_;
  runtime::UniqueFd probe_;
  std::string slavePath_;
};

}  // namespace test_support
