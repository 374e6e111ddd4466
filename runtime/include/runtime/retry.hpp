#pragma once
// A system call that a signal interrupted before it did anything (-1 with EINTR) is made again
// at once: this program's signal handlers only record the signal, and the caller looks at the
// record after the call. Not for close(): see unique_fd.hpp. Not for waits with a deadline:
// they go round with the time that is left (tick_clock.hpp).
//
//   const ssize_t n = runtime::retryOnEintr([&] { return ::read(fd, buffer, size); });

#include <cerrno>

namespace runtime {

template <typename Call>
auto retryOnEintr(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace runtime
