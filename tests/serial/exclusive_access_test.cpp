// One port, one holder: a second opener in this or another process is not opened, changes and
// sends nothing, and the holder keeps working. Also the permission check, with the second
// opener running as an unprivileged user.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "port_fixture.hpp"

namespace serial {
namespace {

using runtime::Arg;
using runtime::Value;
using test::OpenPort;
using test::Pty;
using test::tableWithCom1;

constexpr int kNobody = 65534;
constexpr int kOpened = 200;
constexpr int kCannotDropPrivileges = 201;
constexpr int kNoResult = 202;

// How the child opens: as this module does, or with a plain open(2) as a program that
// checks no lock.
enum class Opener { kModule, kPlainOpen };

// Opens `path` in a child process, as root or as nobody. Returns the child's exit code: the
// errno of a refused open, kOpened, or an error marker.
int openInChild(const std::string& path, bool asNobody, Opener opener = Opener::kModule) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
        _exit(kCannotDropPrivileges);
      }
    }
    if (opener == Opener::kPlainOpen) {
      const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      _exit(fd >= 0 ? kOpened : errno & 0x7F);
    }
    runtime::ManualTickClock clock;
    SerialModule module(clock, tableWithCom1(path));
    const int rc = module.CPOPEN({1, 9600, 0, 8, 1, 0});
    if (rc == 0) _exit(kOpened);
    _exit(rc == -4 ? module.lastOpenFailure().errorNumber & 0x7F : kNoResult);
  }
  if (pid < 0) return -1;
  // Wait with a deadline: the child's exit makes its pidfd readable.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int ready = poll(&p, 1, 10000);
    close(pidfd);
    if (ready <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -2;
    }
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -3;
  return WEXITSTATUS(status);
}

bool runningAsRoot() {
  return geteuid() == 0;
}

void expectHolderUntouched(OpenPort& t, const termios& before) {
  const termios after = t.pty.settings();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Nothing reached the line before the holder's own bytes.
  EXPECT_EQ(t.module.CPWRITESTR({"H!"}), 0);
  EXPECT_EQ(t.pty.receiveUntil('!'), std::optional<std::string>("H"));
  ASSERT_TRUE(t.pty.deliver("r"));
  Value text;
  EXPECT_EQ(t.module.CPREADSTR({Arg::byRef(text)}), 0);
  EXPECT_EQ(text, Value("r"));
}

TEST_F(OpenPort, AnotherProcessIsNotOpened) {
  const termios before = pty.settings();
  const int result = openInChild(pty.slavePath(), false);
  // Root passes exclusive mode and stops at the lock; anyone else stops at exclusive mode.
  EXPECT_TRUE(result == EWOULDBLOCK || result == EBUSY) << result;
  expectHolderUntouched(*this, before);
}

TEST_F(OpenPort, AnotherModuleInThisProcessIsNotOpened) {
  const termios before = pty.settings();
  runtime::ManualTickClock otherClock;
  SerialModule other(otherClock, tableWithCom1(pty.slavePath()));
  EXPECT_EQ(other.CPOPEN({1, 2400, 24, 7, 2, 0}), -4);
  const int reason = other.lastOpenFailure().errorNumber;
  EXPECT_TRUE(reason == EWOULDBLOCK || reason == EBUSY) << reason;
  EXPECT_EQ(other.lastOpenFailure().device, pty.slavePath());
  EXPECT_EQ(other.CPWRITESTR({"x"}), -2);
  expectHolderUntouched(*this, before);
}

// A program of another user that looks at no lock still cannot open the port.
TEST_F(OpenPort, AnUnprivilegedProcessIsStoppedByExclusiveMode) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to run the second opener as nobody";
  ASSERT_EQ(chmod(pty.slavePath().c_str(), 0666), 0);
  const termios before = pty.settings();
  EXPECT_EQ(openInChild(pty.slavePath(), true, Opener::kPlainOpen), EBUSY);
  EXPECT_EQ(openInChild(pty.slavePath(), true), EBUSY);
  expectHolderUntouched(*this, before);
}

TEST(Permissions, AUserWithoutAccessGetsNotOpenedWithEacces) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to run the opener as nobody";
  Pty pty;
  ASSERT_EQ(chmod(pty.slavePath().c_str(), 0600), 0);
  EXPECT_EQ(openInChild(pty.slavePath(), true), EACCES);
  // And once the mode allows it, the same user opens the port.
  ASSERT_EQ(chmod(pty.slavePath().c_str(), 0666), 0);
  EXPECT_EQ(openInChild(pty.slavePath(), true), kOpened);
}

}  // namespace
}  // namespace serial
