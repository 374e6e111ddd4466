#include "small_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "runtime/retry.hpp"
#include "runtime/unique_fd.hpp"

namespace inspection {

std::string readSmallFile(const std::string& path, std::size_t limit) {
  // The buffer first: should it fail to come, no descriptor is left behind.
  std::string text(limit, '\0');
  const runtime::UniqueFd fd(runtime::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd) return {};
  const ssize_t n = runtime::retryOnEintr([&] { return ::read(fd.get(), text.data(), limit); });
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

}  // namespace inspection
