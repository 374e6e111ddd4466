/*
 * Fills a buffer from the kernel's random source, looping until it is full.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "records/random_bytes.hpp"

namespace app {

std::optional<std::string> randomBytes(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(bytes + got, size - got, 0);
    // A signal came before any bytes did; ask again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string("no random bytes: ") + std::strerror(errno);
    if (n == 0) return std::string("no random bytes");
    // A call may give fewer bytes than asked; the next continues behind them.
    got += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace app
