#include "terminal_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "app/console/keys.hpp"

namespace app {

namespace {

// How long the rest of a key's bytes may take to come after its first (ms): the bytes after
// an Esc, or of one UTF-8 character. Esc alone answers after this.
constexpr int kEscDelayMs = 25;

// The resize signal's handler can reach only what lives outside every object: the write end
// of a pipe, on which it says that the size changed; the wait sleeping on the pipe wakes. A
// continue after a stop (Ctrl+Z) says the same: the picture is drawn again whole.
volatile std::sig_atomic_t resizePipe = -1;

extern "C" void onResize(int /*signalNumber*/) {
  const int savedErrno = errno;
  if (resizePipe >= 0) {
    const char byte = 'r';
    // Full after earlier resizes: one byte is enough.
    [[maybe_unused]] const ssize_t written = ::write(resizePipe, &byte, 1);
  }
  errno = savedErrno;
}

bool watch(int epoll, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

// Curses is no longer told of resizes by its own handler (it reads no keys here to hand them
// on): the terminal asks for the size when the pipe says it changed.
bool KeyOrResize::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  pipeRead_.reset(fds[0]);
  pipeWrite_.reset(fds[1]);
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  idle_.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_ || !idle_) return false;
  if (!watch(epoll_.get(), STDIN_FILENO, EPOLLIN) || !watch(epoll_.get(), pipeRead_.get(), EPOLLIN))
    return false;
  if (!watch(idle_.get(), epoll_.get(), EPOLLIN)) return false;
  struct sigaction action {};
  action.sa_handler = onResize;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  resizePipe = pipeWrite_.get();
  for (std::size_t i = 0; i < std::size(kWakeSignals); ++i) {
    if (::sigaction(kWakeSignals[i], &action, &previous_[i]) != 0) return false;
    installed_[i] = true;
  }
  return true;
}

KeyOrResize::~KeyOrResize() {
  for (std::size_t i = 0; i < std::size(kWakeSignals); ++i)
    if (installed_[i]) ::sigaction(kWakeSignals[i], &previous_[i], nullptr);
  resizePipe = -1;
}

KeyOrResize::Ready KeyOrResize::ready() const {
  Ready r;
  epoll_event events[2];
  const int n = ::epoll_wait(epoll_.get(), events, 2, 0);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == STDIN_FILENO) {
      r.keyboard = (events[i].events & EPOLLIN) != 0;
      r.keyboardGone = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
    } else {
      char bytes[64];
      while (::read(pipeRead_.get(), bytes, sizeof bytes) > 0) {
      }
      r.resized = true;
    }
  }
  return r;
}

WatchedLine::WatchedLine(KeyOrResize& wake, int line)
    : wake_(wake), line_(line >= 0 && watch(wake.idle_.get(), line, 0) ? line : -1) {}

bool WatchedLine::gone() const {
  if (!on()) return false;
  epoll_event events[2];
  const int n = ::epoll_wait(wake_.idle_.get(), events, 2, 0);
  for (int i = 0; i < n; ++i)
    if (events[i].data.fd == line_ && (events[i].events & (EPOLLHUP | EPOLLERR)) != 0) return true;
  return false;
}

void WatchedLine::end() {
  if (on()) ::epoll_ctl(wake_.idle_.get(), EPOLL_CTL_DEL, line_, nullptr);
  line_ = -1;
}

void Keyboard::read(int waitMs) {
  if (waitMs > 0) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, waitMs) <= 0) return;
  }
  char bytes[256];
  const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) {
    decoder_.add(std::string_view(bytes, static_cast<std::size_t>(got)));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    gone_ = true;  // end of input, or the terminal hung up (EIO)
  }
}

void Keyboard::take(bool onlyEsc) {
  read(0);
  for (;;) {
    std::optional<int> key = decoder_.next();
    if (!key && decoder_.incomplete()) {
      if (!gone_) read(kEscDelayMs);
      key = decoder_.next();
      if (!key && decoder_.incomplete()) key = decoder_.flush();  // no more came in time
    }
    if (!key) return;
    if (!onlyEsc || *key == kKeyEsc) keys_.push_back(*key);
  }
}

}  // namespace app
