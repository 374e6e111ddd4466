#include "tests/support/session_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <string>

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

SessionInOtherPtsInstance::SessionInOtherPtsInstance(unsigned number, const std::string& name) {
  char dir[] = "/tmp/taksor-devpts-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dir;
  const std::string ptmx = dir_ + "/ptmx";
  const std::string slave = dir_ + "/" + std::to_string(number);
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    // Async-signal-safe calls only. The step that failed is the exit status.
    if (::dup2(release[0], 0) < 0 || ::dup2(ready[1], 1) < 0) ::_exit(10);
    ::close_range(3, ~0U, 0);
    ::prctl(PR_SET_NAME, name.c_str());
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(11);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(12);
    if (::mount("devpts", dir, "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0)
      ::_exit(13);
    int master = -1;
    for (unsigned made = 0; made <= number; ++made) {
      master =
          ::open(ptmx.c_str(), O_RDWR | O_NOCTTY);  // the earlier ones stay open: numbers in use
      if (master < 0) ::_exit(14);
    }
    unsigned got = 0;
    int unlock = 0;
    if (::ioctl(master, TIOCGPTN, &got) != 0 || got != number ||
        ::ioctl(master, TIOCSPTLCK, &unlock) != 0)
      ::_exit(15);
    if (::setsid() < 0) ::_exit(16);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(17);
    if (::dup2(fd, 2) < 0) ::_exit(18);  // as a shell has it, on its standard descriptors
    const char ok = 1;
    if (::write(1, &ok, 1) != 1) ::_exit(19);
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
  const bool started = ::poll(&p, 1, kEndWithinMs) == 1 && ::read(readyEnd.get(), &ok, 1) == 1;
  if (!started) {
    release_.reset();
    int status = 0;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      pollfd end{pidfd, POLLIN, 0};
      if (::poll(&end, 1, kEndWithinMs) <= 0) ::kill(pid_, SIGKILL);
      ::close(pidfd);
    }
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::rmdir(dir_.c_str());
    throw std::runtime_error("the child in its own /dev/pts failed at step " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  }
}

SessionInOtherPtsInstance::~SessionInOtherPtsInstance() {
  release_.reset();
  if (pid_ > 0) reap(pid_);
  // The mount lived in the child's namespace only: the folder here is empty.
  ::rmdir(dir_.c_str());
}

}  // namespace test_support
