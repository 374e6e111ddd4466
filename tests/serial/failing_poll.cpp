// This poll stands in front of the C library's (the program's code reaches it through the
// dynamic linker) and passes every call on unless a failure is armed.
#include "failing_poll.hpp"

#include <dlfcn.h>
#include <poll.h>

#include <cerrno>

namespace {

int failWith = 0;

}  // namespace

namespace serial::test {

void failNextWaitingPoll(int error) {
  failWith = error;
}

}  // namespace serial::test

extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  if (failWith != 0 && timeoutMs != 0) {
    errno = failWith;
    failWith = 0;
    return -1;
  }
  return next(fds, count, timeoutMs);
}
