#include "app/console/console_font.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "runtime/unique_fd.hpp"

namespace app {
namespace {

// A terminal emulator's pseudo-terminal, or no terminal at all, has no console font: nothing
// is taken away from what the locale shows. (The kernel's own console is tried in the guest.)
TEST(ConsoleFont, OnlyTheLinuxConsoleHasAFontToAsk) {
  const runtime::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(master);
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  const runtime::UniqueFd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave);
  const runtime::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(null);
  for (const int fd : {slave.get(), master.get(), null.get()}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(fontOfConsole(fd).has_value());
  }
}

}  // namespace
}  // namespace app
