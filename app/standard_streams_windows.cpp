// Windows: a descriptor 0, 1 or 2 without a handle behind it gets NUL, and stdout and stderr
// are binary, so that the result's bytes are the Linux build's (no CR before each line feed).
// There is no SIGPIPE: a write to a pipe whose reader has gone fails (EPIPE, EINVAL).
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>

#include "standard_streams.hpp"

namespace app {

std::optional<StandardStreams> StandardStreams::secure() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null < 0) return std::nullopt;
    if (null != fd) {
      const bool moved = _dup2(null, fd) == 0;
      _close(null);
      if (!moved) return std::nullopt;
    }
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return StandardStreams(closed[1], closed[2]);
}

}  // namespace app
