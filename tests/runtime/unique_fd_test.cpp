/*
 * Uses real pipes to check when a descriptor handle closes what it holds: at the end of its scope,
 * on move assignment and on reset. The raw numbers stay in a Pipe, which owns nothing, so a test
 * can still ask the kernel about them after the handles have let go.
 */
#include "runtime/unique_fd.hpp"

#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace runtime {
namespace {

bool isOpen(int fd) {
  // Only EBADF means closed. Check before opening anything else: the kernel reuses numbers, and a
  // reused one would look open.
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {fds[0], fds[1]};
}

TEST(UniqueFd, ClosesWhenItGoesOutOfScope) {
  const Pipe p = makePipe();
  {
    const UniqueFd r(p.read);
    const UniqueFd w(p.write);
    EXPECT_TRUE(r);
    EXPECT_TRUE(isOpen(p.read));
  }
  EXPECT_FALSE(isOpen(p.read));
  EXPECT_FALSE(isOpen(p.write));
}

TEST(UniqueFd, MoveHandsOverWithoutClosingAndAssignmentClosesWhatWasHeld) {
  const Pipe p = makePipe();
  UniqueFd r(p.read);
  UniqueFd w(p.write);

  UniqueFd moved(std::move(r));
  EXPECT_FALSE(r);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
  EXPECT_EQ(moved.get(), p.read);
  EXPECT_TRUE(isOpen(p.read));

  moved = std::move(w);
  EXPECT_FALSE(isOpen(p.read));
  EXPECT_EQ(moved.get(), p.write);
  EXPECT_TRUE(isOpen(p.write));

  moved.reset();
  EXPECT_FALSE(moved);
  EXPECT_FALSE(isOpen(p.write));
}

TEST(UniqueFd, ResetToAnotherDescriptorClosesTheOldOne) {
  const Pipe p = makePipe();
  UniqueFd fd(p.read);
  fd.reset(p.write);
  EXPECT_FALSE(isOpen(p.read));
  EXPECT_EQ(fd.get(), p.write);
  EXPECT_TRUE(isOpen(p.write));
}

}  // namespace
}  // namespace runtime
