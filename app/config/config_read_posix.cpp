#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "config/config_file.hpp"
#include "config/config_read.hpp"
#include "config/trusted_file.hpp"
#include "runtime/retry.hpp"
#include "runtime/unique_fd.hpp"
#include "system_inspection/account_names.hpp"

namespace app {

namespace {

// What the path is when it is not a regular file, for the message.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

}  // namespace

// The whole file. The open does not block and comes only after the path was seen to be a
// regular file: a FIFO would wait for a writer forever, and opening a device node can act on
// the device. fstat after the open catches a swap in between.
ReadFailure readWhole(const std::string& path, std::string& text) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {errno, errno == EACCES, nullptr};
  if (!S_ISREG(info.st_mode)) return {EINVAL, false, kindOf(info.st_mode)};
  const runtime::UniqueFd fd(runtime::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd) return {errno, false, nullptr};
  if (::fstat(fd.get(), &info) != 0) return {errno, false, nullptr};
  if (!S_ISREG(info.st_mode)) return {EINVAL, false, kindOf(info.st_mode)};
  if (std::string problem = trustProblem(path, info); !problem.empty())
    return {EPERM, false, nullptr, std::move(problem)};
  char buffer[8192];
  for (;;) {
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (n < 0) return {errno, false, nullptr};
    if (n == 0) return {};
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileBytes) return {EFBIG, false, nullptr};
  }
}

std::string homeFolder(const EnvironmentLookup& env) {
  const char* home = env("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const auto me = inspection::account(::getuid());
  return me && me->home.starts_with('/') ? me->home : std::string();
}

const char* const kPathSeparators = "/";

}  // namespace app
