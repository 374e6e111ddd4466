#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "standard_streams.hpp"

namespace app {

std::optional<StandardStreams> StandardStreams::secure() {
  std::array<bool, 3> closed{};
  // In order: open() takes the lowest free number, which is then the closed one.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return std::nullopt;
    if (null != fd) {
      const bool moved = ::dup2(null, fd) == fd;
      ::close(null);
      if (!moved) return std::nullopt;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  return StandardStreams(closed[1], closed[2]);
}

}  // namespace app
