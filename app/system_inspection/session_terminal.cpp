#include "system_inspection/session_terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/retry.hpp"

namespace inspection {

namespace {

constexpr int kGranted = 0;
constexpr int kRefused = 1;
constexpr int kFailed = 2;

// The child's whole work, while the parent waits (vfork) in the parent's memory: bare system
// calls only, no allocation, no locks, nothing of the C library's or a sanitizer's that keeps
// state for the thread (the parent's, which it would change).
int askInNewSession(int fd) {
  // A signal that ended us while we hold the terminal would end a session leader: the kernel
  // then hangs up a real line. Blocked, they are dropped when we end.
  const unsigned long all = ~0UL;
  if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, nullptr, sizeof all) != 0) return kFailed;
  if (::syscall(SYS_setsid) < 0) return kFailed;
  if (::syscall(SYS_ioctl, fd, TIOCSCTTY, 0) != 0) return errno == EPERM ? kRefused : kFailed;
  return ::syscall(SYS_ioctl, fd, TIOCNOTTY, 0) == 0 ? kGranted : kFailed;
}

}  // namespace

SessionAnswer terminalOfASession(int fd) {
  // vfork: no copy of our memory, and we wait until the child ends. (A sanitizer's build makes
  // it a fork, which costs more and asks the same.)
  // The child makes only bare system calls and _exit (above), which is what vfork allows.
  const pid_t child = ::vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (child == 0) ::_exit(askInNewSession(fd));  // NOLINT(clang-analyzer-unix.Vfork)
  if (child < 0) return SessionAnswer::kUnknown;
  int status = 0;
  if (runtime::retryOnEintr([&] { return ::waitpid(child, &status, 0); }) != child ||
      !WIFEXITED(status))
    return SessionAnswer::kUnknown;
  switch (WEXITSTATUS(status)) {
    case kGranted:
      return SessionAnswer::kNoSession;
    case kRefused:
      return SessionAnswer::kAnotherSession;
    default:
      return SessionAnswer::kUnknown;
  }
}

}  // namespace inspection
