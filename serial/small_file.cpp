/*
 * Reads at most `limit` bytes with a single read; a failed open or read gives an empty string,
 * just as an empty file does.
 */
#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace serial {

std::string readSmallFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text(limit, '\0');
  const ssize_t n = ::read(fd, text.data(), limit);
  ::close(fd);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

}  // namespace serial
