// The program's own terminal is refused as a port: the controlling terminal (by its name or
// as /dev/tty) and the terminal behind stdin, stdout or stderr. Each case runs in a child
// process that makes the pty its terminal in that way; nothing reaches the pty.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "port_fixture.hpp"

namespace serial {
namespace {

using test::Pty;

enum class Own { kControlling, kStdin, kStdout, kStderr, kNone };

constexpr int kRefusedAsOwn = 0;
constexpr int kOpened = 1;
constexpr int kOtherFailure = 2;
constexpr int kSetUpFailed = 3;

// In a new session: the pty becomes the terminal as `own` says; then CPOPEN on `path`.
int openInChild(const std::string& slave, const std::string& path, Own own) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setsid() < 0) _exit(kSetUpFailed);
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) _exit(kSetUpFailed);
    if (own == Own::kControlling && ::ioctl(fd, TIOCSCTTY, 0) != 0) _exit(kSetUpFailed);
    const int target = own == Own::kStdin    ? 0
                       : own == Own::kStdout ? 1
                       : own == Own::kStderr ? 2
                                             : -1;
    if (target >= 0 && ::dup2(fd, target) < 0) _exit(kSetUpFailed);
    runtime::ManualTickClock clock;
    SerialModule module(clock, test::tableWithCom1(path));
    const int rc = module.CPOPEN({1, 9600, 0, 8, 1, 0});
    if (rc == 0) {
      module.CPWRITESTR({"packet"});
      _exit(kOpened);
    }
    const OpenFailure& why = module.lastOpenFailure();
    _exit(rc == -4 && why.reserved == Reserved::kOwnTerminal && why.errorNumber == EBUSY
              ? kRefusedAsOwn
              : kOtherFailure);
  }
  if (pid < 0) return -1;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 10000);
    ::close(pidfd);
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -2;
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -3;
  return WEXITSTATUS(status);
}

TEST(OwnTerminal, IsRefusedAndNothingReachesIt) {
  struct Case {
    const char* name;
    Own own;
    bool viaDevTty;  // COM1 is /dev/tty instead of the pty's own name
    int expected;
  } cases[] = {
      {"controlling terminal by its name", Own::kControlling, false, kRefusedAsOwn},
      {"controlling terminal as /dev/tty", Own::kControlling, true, kRefusedAsOwn},
      {"stdin", Own::kStdin, false, kRefusedAsOwn},
      {"stdout", Own::kStdout, false, kRefusedAsOwn},
      {"stderr", Own::kStderr, false, kRefusedAsOwn},
      {"another terminal", Own::kNone, false, kOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    pty.makeRaw();
    const termios before = pty.settings();
    const std::string path = c.viaDevTty ? "/dev/tty" : pty.slavePath();
    EXPECT_EQ(openInChild(pty.slavePath(), path, c.own), c.expected);
    if (c.expected == kOpened) {
      EXPECT_EQ(pty.receive(6), "packet");
      continue;
    }
    const termios after = pty.settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // The line is free and untouched: the first byte on it is the next holder's.
    runtime::ManualTickClock clock;
    SerialModule next(clock, test::tableWithCom1(pty.slavePath()));
    ASSERT_EQ(next.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
    EXPECT_EQ(next.CPWRITESTR({"!"}), 0);
    EXPECT_EQ(pty.receiveUntil('!'), std::optional<std::string>(""));
  }
}

}  // namespace
}  // namespace serial
