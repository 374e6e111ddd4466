/*
 * Connects to a Unix stream socket once, in the constructor, then exchanges text lines over it:
 * ask() sends one line and gathers the reply up to its newline. waitForDisplay() repeats one such
 * question until the reply fits. Failures come back as bracketed texts, not as exceptions.
 */
#include "tests/support/keypad_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/pty_pair.hpp"

namespace test_support {

KeypadClient::KeypadClient(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path exactly as long as sun_path is refused and the
  // client stays unconnected.
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  runtime::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    fd_ = std::move(fd);
}

std::string KeypadClient::ask(const std::string& line, std::chrono::milliseconds within) {
  if (!fd_) return "(not connected)";
  const std::string out = line + "\n";
  if (::send(fd_.get(), out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
    return "(not sent)";
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::string answer;
  for (;;) {
    pollfd p{fd_.get(), POLLIN, 0};
    char c;
    // Single bytes, so nothing after the newline is taken; the deadline covers the whole answer,
    // not each byte.
    if (::poll(&p, 1, msLeft(deadline)) <= 0 || ::read(fd_.get(), &c, 1) != 1) return "(none)";
    if (c == '\n') return answer;
    answer += c;
  }
}

std::string KeypadClient::waitForDisplay(const std::string& prefix,
                                         std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::string shown;
  do {
    shown = ask("display", within);
    if (shown.rfind(prefix, 0) == 0) return shown;
    // Looked at again after a moment: the far end is busy with what it was sent.
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, 10);
  } while (std::chrono::steady_clock::now() < deadline);
  return shown;
}

}  // namespace test_support
