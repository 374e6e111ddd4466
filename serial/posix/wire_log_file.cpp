// The wire log's file on a POSIX system.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/retry.hpp"
#include "serial/wire_log.hpp"
#include "wire_log_file.hpp"

namespace serial {

std::unique_ptr<WireLog> WireLog::open(const std::string& path, std::string program, int& error,
                                       Now now, int pid) {
  // O_NONBLOCK: a FIFO with nobody reading it must not hold the program up. O_NOFOLLOW: a
  // link in the log's place would choose the file that is appended to (root's, when root runs
  // the program).
  runtime::UniqueFd fd(runtime::retryOnEintr([&] {
    return ::open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                  0600);
  }));
  if (!fd) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<WireLog>(std::move(fd), std::move(program), std::move(now), pid);
}

long appendToFile(int fd, const char* bytes, std::size_t count, int& error) {
  const ssize_t n = runtime::retryOnEintr([&] { return ::write(fd, bytes, count); });
  error = n < 0 ? errno : 0;
  return static_cast<long>(n);
}

}  // namespace serial
