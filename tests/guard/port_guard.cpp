// Preloaded into every test process (LD_PRELOAD, set on each CTest test): no test may open this
// machine's serial ports or its console, whatever the host has and whatever a test forgot to
// map. Every way the code and the test programs open a file by name passes through here; a
// name that is, or resolves through links to, /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*,
// /dev/ttyAMA*, /dev/console or /dev/tty<digit>* is never opened: the process says so on
// stderr, appends a line to $TAKSOR_PORT_GUARD_LOG (the suite's verdict reads it, so that a
// child that dies here fails the run even when its test took the death for an expected
// failure) and ends with status kGuardStatus.
//
// Built without the sanitizers and without the C++ library: it goes into tmux, sh, python and
// the sanitized binaries alike. No allocation, so it is safe wherever open is.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

constexpr int kGuardStatus = 86;
// Room for any path the kernel would open (PATH_MAX) and a prefix.
constexpr int kPathRoom = PATH_MAX + 64;

bool startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool isMachinePort(const char* path) {
  if (startsWith(path, "/dev/tty")) {
    const char* rest = path + strlen("/dev/tty");
    return (*rest >= '0' && *rest <= '9') || startsWith(rest, "S") || startsWith(rest, "USB") ||
           startsWith(rest, "ACM") || startsWith(rest, "AMA");
  }
  return strcmp(path, "/dev/console") == 0;
}

void say(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t put = write(fd, text, left);
    if (put <= 0) return;
    text += put;
    left -= static_cast<size_t>(put);
  }
}

using OpenFn = int (*)(const char*, int, ...);

// Reports the refused open and ends the process.
[[noreturn]] void refuse(const char* path, const char* resolved) {
  char line[2 * kPathRoom + 512];
  char command[256] = "?";
  static const auto realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
  const int self = realOpen("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (self >= 0) {
    const ssize_t got = read(self, command, sizeof command - 1);
    close(self);
    if (got > 0) {
      command[got] = '\0';
      for (ssize_t i = 0; i + 1 < got; ++i)
        if (command[i] == '\0') command[i] = ' ';
    }
  }
  snprintf(line, sizeof line,
           "port guard: process %d (%s) tried to open %s%s%s: a test must never open this "
           "machine's serial ports or console; map every COM number it does not use to a "
           "missing path\n",
           static_cast<int>(getpid()), command, path, resolved != nullptr ? " -> " : "",
           resolved != nullptr ? resolved : "");
  say(2, line);
  const char* log = getenv("TAKSOR_PORT_GUARD_LOG");
  if (log != nullptr && *log != '\0') {
    const int out = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
      say(out, line);
      close(out);
    }
  }
  _exit(kGuardStatus);
}

// Writes into `out` (kPathRoom bytes); false when it does not fit, as no path that long opens.
template <typename... Parts>
bool compose(char* out, const char* format, Parts... parts) {
  const int length = snprintf(out, kPathRoom, format, parts...);
  return length >= 0 && length < kPathRoom;
}

// `path` relative to `dirfd` as the kernel would see it, links resolved, also when the last
// name does not exist (yet) or is a link to nothing.
void check(int dirfd, const char* path) {
  if (path == nullptr) return;
  if (path[0] == '/' && isMachinePort(path)) refuse(path, nullptr);
  char where[kPathRoom];
  const bool fits = path[0] != '/' && dirfd != AT_FDCWD
                        ? compose(where, "/proc/self/fd/%d/%s", dirfd, path)
                        : compose(where, "%s", path);
  if (!fits) return;
  char resolved[kPathRoom];
  if (realpath(where, resolved) != nullptr) {
    if (isMachinePort(resolved)) refuse(path, resolved);
    return;
  }
  for (int links = 0; links < 8; ++links) {
    char* slash = strrchr(where, '/');
    const char* name = slash != nullptr ? slash + 1 : where;
    if (slash == where) {
      resolved[0] = '\0';
    } else {
      if (slash != nullptr) *slash = '\0';
      if (realpath(slash != nullptr ? where : ".", resolved) == nullptr) return;
      if (strcmp(resolved, "/") == 0) resolved[0] = '\0';
    }
    char candidate[kPathRoom];
    if (!compose(candidate, "%s/%s", resolved, name)) return;
    if (isMachinePort(candidate)) refuse(path, candidate);
    char target[kPathRoom];
    const ssize_t length = readlink(candidate, target, sizeof target - 1);
    if (length <= 0) return;
    target[length] = '\0';
    if (!(target[0] == '/' ? compose(where, "%s", target)
                           : compose(where, "%s/%s", resolved, target)))
      return;
    if (realpath(where, resolved) != nullptr) {
      if (isMachinePort(resolved)) refuse(path, resolved);
      return;
    }
  }
}

bool takesMode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// What a test process finds to know that the guard is in it.
extern "C" int taksor_port_guard_active() {
  return 1;
}

// NAME with the parameters PARAMS checks `path` (relative to DIRFD) and hands ARGS on to the C
// library's NAME.
#define GUARD(result, name, dirfd, params, args)            \
  extern "C" result name params {                           \
    static const auto real = next<result(*) params>(#name); \
    check(dirfd, path);                                     \
    return real args;                                       \
  }

// The same for open and openat, whose mode follows only flags that create a file.
#define GUARD_OPEN(name, dirfd, params, args)            \
  extern "C" int name params {                           \
    static const auto real = next<int(*) params>(#name); \
    check(dirfd, path);                                  \
    mode_t mode = 0;                                     \
    if (takesMode(flags)) {                              \
      va_list more;                                      \
      va_start(more, flags);                             \
      mode = va_arg(more, mode_t);                       \
      va_end(more);                                      \
    }                                                    \
    return real args;                                    \
  }

GUARD_OPEN(open, AT_FDCWD, (const char* path, int flags, ...), (path, flags, mode))
GUARD_OPEN(open64, AT_FDCWD, (const char* path, int flags, ...), (path, flags, mode))
GUARD_OPEN(openat, dirfd, (int dirfd, const char* path, int flags, ...), (dirfd, path, flags, mode))
GUARD_OPEN(openat64, dirfd, (int dirfd, const char* path, int flags, ...),
           (dirfd, path, flags, mode))

// What _FORTIFY_SOURCE turns open and openat into.
GUARD(int, __open_2, AT_FDCWD, (const char* path, int flags), (path, flags))
GUARD(int, __open64_2, AT_FDCWD, (const char* path, int flags), (path, flags))
GUARD(int, __openat_2, dirfd, (int dirfd, const char* path, int flags), (dirfd, path, flags))
GUARD(int, __openat64_2, dirfd, (int dirfd, const char* path, int flags), (dirfd, path, flags))

GUARD(int, creat, AT_FDCWD, (const char* path, mode_t mode), (path, mode))
GUARD(int, creat64, AT_FDCWD, (const char* path, mode_t mode), (path, mode))

// The C library's stdio opens below the symbols above, so its own names are guarded too (the
// C++ streams open through them).
GUARD(FILE*, fopen, AT_FDCWD, (const char* path, const char* mode), (path, mode))
GUARD(FILE*, fopen64, AT_FDCWD, (const char* path, const char* mode), (path, mode))
GUARD(FILE*, freopen, AT_FDCWD, (const char* path, const char* mode, FILE* stream),
      (path, mode, stream))
GUARD(FILE*, freopen64, AT_FDCWD, (const char* path, const char* mode, FILE* stream),
      (path, mode, stream))
