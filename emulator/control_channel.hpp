#pragma once
// The printer's keypad for the standalone emulator: a unix stream socket at a path, made when
// the channel opens (mode 0600) and removed when it goes. A client (a test, a person on a
// service bench) connects and writes lines; each line is answered on the same connection
// with one line, so that `display` has somewhere to go and a client knows its key was taken:
//
//   ok, cancel, report   press that key; the answer is what the display shows afterwards
//   display              the answer is what the display shows
//   anything else        "error: " and what the channel takes
//
// Several clients may be connected at once; one that sends a line longer than kMaxLine or
// does not take its answers is disconnected.
//
//   ControlChannel::open(path, error)  nullptr with the reason when the path exists already,
//                                      is too long for a socket, or cannot be bound.
//   pollSet(fds)                       appends the descriptors to watch for POLLIN.
//   serve(fds, first, answer)          after poll, with the entries pollSet added from
//                                      fds[first] on: accepts, reads, answers each whole line
//                                      with answer(line).
//   keypadAnswer(line, server)         the answer to one line, pressing the server's keys.

#include <poll.h>

#include <sys/types.h>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/line_server.hpp"
#include "runtime/unique_fd.hpp"

namespace emulator {

inline constexpr std::size_t kMaxLine = 256;
inline constexpr std::size_t kMaxClients = 8;

class ControlChannel {
 public:
  using Answer = std::function<std::string(std::string_view line)>;

  static std::unique_ptr<ControlChannel> open(const std::string& path, std::string& error);
  ControlChannel(runtime::UniqueFd listener, std::string path, dev_t device, ino_t inode);
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  void pollSet(std::vector<pollfd>& fds) const;
  void serve(const std::vector<pollfd>& fds, std::size_t first, const Answer& answer);

 private:
  struct Client {
    runtime::UniqueFd fd;
    std::string pending;  // received, not yet a whole line
  };
  void accept();
  // False when the client is to go: it hung up, overflowed or does not read.
  static bool readLines(Client& client, const Answer& answer);

  runtime::UniqueFd listener_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
  std::vector<Client> clients_;
};

std::string keypadAnswer(std::string_view line, LineServer& server);

}  // namespace emulator
