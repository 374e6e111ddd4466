#include "tests/support/session_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace test_support {

namespace {

constexpr int kEndWithinMs = 5000;

// Ends and reaps the child, by force when it does not end by itself in time.
void reap(pid_t pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (::poll(&p, 1, kEndWithinMs) <= 0) ::kill(pid, SIGKILL);
    ::close(pidfd);
  }
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

SessionOnTerminal::SessionOnTerminal(const std::string& tty, const std::string& name) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here: the parent may have threads.
    // Nothing of the parent's stays open here (another pseudo-terminal's master kept open
    // would keep it from hanging up): the two pipe ends move to 0 and 1, the rest goes.
    if (::dup2(release[0], 0) < 0 || ::dup2(ready[1], 1) < 0) ::_exit(1);
    ::close_range(3, ~0U, 0);
    ::prctl(PR_SET_NAME, name.c_str());
    if (::setsid() < 0) ::_exit(1);
    const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(1);
    const char ok = 1;
    if (::write(1, &ok, 1) != 1) ::_exit(1);
    char scrap = 0;
    ssize_t n = 0;
    do {
      n = ::read(0, &scrap, 1);
    } while (n < 0 && errno == EINTR);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_.reset(release[1]);
  const runtime::UniqueFd readyEnd(ready[0]);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  pollfd p{readyEnd.get(), POLLIN, 0};
  char ok = 0;
  if (::poll(&p, 1, kEndWithinMs) != 1 || ::read(readyEnd.get(), &ok, 1) != 1) {
    release_.reset();
    reap(pid_);
    throw std::runtime_error("the child did not take " + tty + " as its terminal");
  }
}

SessionOnTerminal::~SessionOnTerminal() {
  release_.reset();
  if (pid_ > 0) reap(pid_);
}

}  // namespace test_support
