// A call interrupted by a signal is made again; any other result, a failure included, is the
// caller's at once.
#include "runtime/retry.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace runtime {
namespace {

TEST(RetryOnEintr, AnInterruptedCallIsMadeAgainAndOtherResultsComeBack) {
  struct Case {
    const char* name;
    int interruptions;  // how many times the call fails with EINTR first
    long last;          // what it gives then
    int lastErrno;
    int calls;
  } cases[] = {
      {"no signal", 0, 3, 0, 1},
      {"two signals, then the bytes", 2, 3, 0, 3},
      {"a signal, then another failure", 1, -1, EAGAIN, 2},
      {"end of file", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const long result = retryOnEintr([&] {
      ++calls;
      if (calls <= c.interruptions) {
        errno = EINTR;
        return -1L;
      }
      errno = c.lastErrno;
      return c.last;
    });
    EXPECT_EQ(result, c.last);
    EXPECT_EQ(calls, c.calls);
    if (result < 0) {
      EXPECT_EQ(errno, c.lastErrno);
    }
  }
}

}  // namespace
}  // namespace runtime
