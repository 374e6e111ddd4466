#pragma once
// A pseudo-terminal pair for the serial tests: the module opens the slave path as its port,
// the test plays the device on the master. Every wait has a deadline.

#include <termios.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "runtime/value.hpp"

namespace runtime {
// Values in failure messages as the library would write them.
void PrintTo(const Value& value, std::ostream* out);
}  // namespace runtime

namespace serial::testing {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  // Writes every byte on the master; false when the deadline passed first.
  bool send(std::string_view bytes, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Returns once the slave side has at least `n` bytes to read (what send() wrote has gone
  // through the kernel); false at the deadline.
  bool waitDelivered(std::size_t n = 1,
                     std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Returns once the slave may write again; false at the deadline.
  bool waitWritable(std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Exactly `n` bytes from the master, or fewer when the deadline passed.
  std::string receive(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Reads from the master until `marker` arrives: everything before it, marker excluded;
  // nullopt when the deadline passed first.
  std::optional<std::string> receiveUntil(
      char marker, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // The slave's line settings as the kernel holds them.
  termios settings() const;
  // Closes the master: the device goes away under the port.
  void hangUp();

 private:
  int master_ = -1;
  int probe_ = -1;  // a second opening of the slave, only polled, never read
  std::string slavePath_;
};

}  // namespace serial::testing
