#include "system_inspection/session_terminal.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "runtime/retry.hpp"

namespace inspection {

namespace {

constexpr int kGranted = 0;
constexpr int kRefused = 1;
constexpr int kFailed = 2;
// Enough for a few system calls and their wrappers.
constexpr std::size_t kChildStack = std::size_t{16} * 1024;

struct Question {
  int fd;
};

// Runs on a stack of its own while the parent waits (CLONE_VFORK): only system calls, no
// allocation, no locks the parent might hold.
int askInNewSession(void* argument) {
  const auto* question = static_cast<const Question*>(argument);
  sigset_t all;
  sigfillset(&all);
  // A signal that ended us while we hold the terminal would end a session leader: the kernel
  // then hangs up a real line. Blocked, they are dropped when we end.
  if (::sigprocmask(SIG_SETMASK, &all, nullptr) != 0) return kFailed;
  if (::setsid() < 0) return kFailed;
  if (::ioctl(question->fd, TIOCSCTTY, 0) != 0) return errno == EPERM ? kRefused : kFailed;
  return ::ioctl(question->fd, TIOCNOTTY) == 0 ? kGranted : kFailed;
}

}  // namespace

SessionAnswer terminalOfASession(int fd) {
  alignas(16) std::array<unsigned char, kChildStack> stack{};
  Question question{fd};
  const pid_t child = ::clone(askInNewSession, stack.data() + stack.size(),
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &question);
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
