/*
 * Tries to open each requested port, sends one query byte down those that open, and sorts them by
 * what comes back before a shared deadline. Ports pass through three stages: open and lock, set up
 * and query, then an epoll loop that drains whichever lines are readable. Each Line lives on the
 * heap and carries its index into the results, because epoll hands back a raw pointer to it. A
 * queried port starts as silent, turns lost on a hang-up, and is otherwise judged by its byte
 * count once the wait is over.
 */
#include "serial/port_probe.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "line_setup.hpp"
#include "runtime/retry.hpp"
#include "runtime/unique_fd.hpp"
#include "tty_handle.hpp"

namespace serial {

namespace {

constexpr unsigned char kStatusQuery = 0x05;

using Clock = std::chrono::steady_clock;

struct Line {
  std::size_t result;  // index into the results
  TtyHandle tty;
  bool listening = false;
  bool timed = false;  // the kernel's own UART at the line's rate: see the header
  Clock::time_point queriedAt;
};

// Any errno not listed falls to kFailed; the caller stores the number beside the verdict, so the
// detail is kept.
ProbeVerdict openVerdict(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ProbeVerdict::kMissing;
    case EACCES:
    case EPERM:
      return ProbeVerdict::kNoPermission;
    case ENOTTY:
      return ProbeVerdict::kNotSerial;
    case EBUSY:
    case EWOULDBLOCK:
      return ProbeVerdict::kBusy;
    default:
      return ProbeVerdict::kFailed;
  }
}

// Empty for kNo, which makes the caller fall back to the verdict drawn from the errno.
std::optional<ProbeVerdict> reservedVerdict(Reserved reserved) {
  switch (reserved) {
    case Reserved::kOwnTerminal:
      return ProbeVerdict::kOwnTerminal;
    case Reserved::kSessionTerminal:
      return ProbeVerdict::kSessionTerminal;
    case Reserved::kConsole:
      return ProbeVerdict::kConsole;
    case Reserved::kNo:
      break;
  }
  return std::nullopt;
}

// Compares device numbers, not paths, so a symlink or a second node for the same terminal is still
// recognised. A path that stat() cannot reach gives false and is left for the open to report.
bool ownTerminalNode(const std::string& device, const std::vector<dev_t>& ownTerminal) {
  struct stat info {};
  return ::stat(device.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
         std::find(ownTerminal.begin(), ownTerminal.end(), info.st_rdev) != ownTerminal.end();
}

// Sets the line up and sends the query; 0, or the errno of the step that failed.
int sendQuery(Line& line, const ProbeNow& now) {
  TtyHandle& tty = line.tty;
  termios t = tty.original();
  makeRaw(t);
  LineSettings settings;  // 9600 8N1
  stageLine(t, settings);
  // The flush has to follow the new settings and precede the query, so that input already waiting
  // is not counted as an answer.
  if (::tcsetattr(tty.fd(), TCSANOW, &t) != 0) return errno;
  ::tcflush(tty.fd(), TCIFLUSH);
  // Before the call: the UART may start sending before write() returns.
  line.queriedAt = now();
  const ssize_t n = runtime::retryOnEintr([&] { return ::write(tty.fd(), &kStatusQuery, 1); });
  if (n == 1) return 0;
  // A write that returns 0 sets no errno, so EIO is reported in its place.
  return n < 0 ? errno : EIO;
}

// Takes what the line holds, after the wait said it was readable; false when the device has
// gone. With VMIN = VTIME = 0 a tty reads 0 bytes when it is empty, so only a first read of 0
// (readable, yet nothing there) or an error means gone.
bool drain(const Line& line, ProbeResult& result, const ProbeNow& now) {
  // With 70 bytes waiting, the reads give 64, then 6, then 0 or EAGAIN; by then `first` is false,
  // so the line counts as alive.
  for (bool first = true;; first = false) {
    unsigned char buffer[64] = {};
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::read(line.tty.fd(), buffer, sizeof buffer); });
    if (n > 0) {
      // Holds only for the first byte of the whole probe, not of each call, as the count carries
      // over in the result.
      if (result.bytesReceived == 0) {
        result.statusByte = buffer[0];
        result.firstByteAfter =
            std::chrono::duration_cast<std::chrono::microseconds>(now() - line.queriedAt);
      }
      result.bytesReceived += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return n == 0 && !first;
  }
}

// A byte that differs from the query cannot be its echo. An equal one is ambiguous, and only a
// timed line can settle it: at 9600 8N1 a byte is 10 bits, about 1.04 ms, so a query and a real
// answer need about 2.08 ms on the wire, and anything quicker than they allow is an echo.
ProbeVerdict oneByteVerdict(const Line& line, const ProbeResult& result) {
  if (result.statusByte != kStatusQuery) return ProbeVerdict::kPrinter;
  if (line.timed && result.firstByteAfter < kQueryAndAnswerOnTheLine) return ProbeVerdict::kEcho;
  return ProbeVerdict::kPrinterOrEcho;
}

}  // namespace

std::vector<ProbeResult> probePorts(runtime::TickClock& clock,
                                    const std::vector<ProbeTarget>& targets,
                                    const std::vector<dev_t>& ownTerminal, const OpenChecks* checks,
                                    std::int32_t timeoutMs, ProbeNow now) {
  if (!now) now = [] { return Clock::now(); };
  // Sized once and filled by index, so each result stays at its target's position even when the
  // port is skipped.
  std::vector<ProbeResult> results(targets.size());
  std::vector<std::unique_ptr<Line>> lines;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    results[i].device = targets[i].device;
    if (ownTerminalNode(targets[i].device, ownTerminal)) {
      results[i].verdict = ProbeVerdict::kOwnTerminal;
      continue;
    }
    auto line = std::make_unique<Line>();
    line->result = i;
    if (const OpenFailure failure = line->tty.open(targets[i].device, checks);
        failure.errorNumber != 0) {
      // A reason given by the checks outranks the errno.
      results[i].verdict =
          reservedVerdict(failure.reserved).value_or(openVerdict(failure.errorNumber));
      results[i].errorNumber = failure.errorNumber;
      results[i].holder = failure.holder;
      continue;
    }
    // The port stays open and locked until the function returns, when the TtyHandle destructor
    // restores its settings.
    lines.push_back(std::move(line));
  }

  // Declared after `lines`, so it is destroyed first, while the Line objects its entries point to
  // still exist.
  const runtime::UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
  for (auto& line : lines) {
    ProbeResult& result = results[line->result];
    line->timed = targets[line->result].machineUart;
    if (const int error = sendQuery(*line, now); error != 0) {
      result.verdict = ProbeVerdict::kFailed;
      result.errorNumber = error;
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = line.get();
    if (!events || ::epoll_ctl(events.get(), EPOLL_CTL_ADD, line->tty.fd(), &event) != 0) {
      result.verdict = ProbeVerdict::kFailed;
      result.errorNumber = errno;
      continue;
    }
    line->listening = true;
    result.verdict = ProbeVerdict::kSilent;
  }

  // One deadline for every port.
  const std::uint32_t until = runtime::giveUpTick(clock.now(), timeoutMs);
  // Counts only lines that took the query and were registered; with none, the loop is skipped and
  // no time is spent waiting.
  std::size_t listening = static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line->listening; }));
  bool stopped = false;
  // A port that has answered is still watched, because a second byte turns its one-byte verdict
  // into kTalkative.
  while (listening > 0) {
    // An epoll descriptor is itself readable while a registered line is ready, so a single wait
    // covers all the ports.
    const runtime::WaitResult wait = clock.waitUntil(events.get(), POLLIN, until);
    if (wait.wake == runtime::Wake::Stopped) {
      stopped = true;
      break;
    }
    if (wait.wake == runtime::Wake::TimeReached) break;
    epoll_event ready[16];
    // Time-out 0, since the waiting is already done. If more than 16 lines are ready, the rest are
    // still reported on the next round.
    const int n = ::epoll_wait(events.get(), ready, 16, 0);
    for (int k = 0; k < n; ++k) {
      Line& line = *static_cast<Line*>(ready[k].data.ptr);
      ProbeResult& result = results[line.result];
      // Drained before the hang-up flags are looked at, so bytes that arrived ahead of a hang-up
      // are still counted.
      const bool alive = drain(line, result, now);
      if (alive && !(ready[k].events & (EPOLLHUP | EPOLLERR))) continue;
      // Gone: watching it further would only report the hang-up again and again.
      ::epoll_ctl(events.get(), EPOLL_CTL_DEL, line.tty.fd(), nullptr);
      // Keeps the closing loop from replacing the kLost verdict.
      line.listening = false;
      result.verdict = ProbeVerdict::kLost;
      --listening;
    }
  }

  for (auto& line : lines) {
    if (!line->listening) continue;
    ProbeResult& result = results[line->result];
    // A stop outranks whatever had arrived by then; without one, a line with no bytes keeps
    // kSilent.
    if (stopped)
      result.verdict = ProbeVerdict::kStopped;
    else if (result.bytesReceived == 1)
      result.verdict = oneByteVerdict(*line, result);
    else if (result.bytesReceived > 1)
      result.verdict = ProbeVerdict::kTalkative;
  }
  return results;
}

}  // namespace serial
