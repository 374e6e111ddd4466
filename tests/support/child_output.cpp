/*
 * Polls both pipes together, so a child filling one is not stuck while the other stays silent,
 * then turns its wait status into one int.
 */
#include "tests/support/child_output.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/pty_pair.hpp"

namespace test_support {

int collectToEnd(pid_t pid, int out, int err, std::chrono::milliseconds deadline,
                 std::string& output, std::string& errors) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  for (int open = 2; open > 0;) {
    const int left = msLeft(end);
    if (left == 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll() goes back to the deadline check.
    if (::poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A bare POLLHUP passes too, so read() gets to report the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[1024];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      if (got <= 0) {
        // poll() ignores negative descriptors, so a finished pipe stops waking the loop.
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? output : errors).append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(out);
  ::close(err);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // A child killed by SIGKILL gives 128 + 9 = 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace test_support
