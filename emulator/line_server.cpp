/*
 * Moves bytes between a descriptor and a FiscalPrinter, doing the same work in two drivers:
 * serve() loops on its own thread by the steady clock, and pump() makes one pass in the caller's
 * thread by tick numbers. Bytes read go through accept(), which may delay or cut them, then
 * feed(), whose answers gather in out_ until writeOutput() sends them. Late answers wait in held_
 * until due. One mutex guards this state; the private helpers expect it to be held already.
 * serve() releases it while it sleeps, so callers that queue work write to a pipe to wake it.
 */
#include "emulator/line_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/tick_clock.hpp"

namespace emulator {

namespace {

// 10 bits (start, 8 data, stop) at 9600 bit/s.
constexpr std::chrono::nanoseconds kByteTime{1'041'667};
// Beyond this the far end's queue is full; waiting for more would only wait out the deadline.
constexpr int kObservedCap = 2048;
// What one read takes from the line; a far end that writes without pause cannot keep the
// server from its other work.
constexpr std::size_t kReadChunk = 1 << 16;

// A deadline already past gives a negative duration, which ppoll would reject as invalid; zero
// makes it return at once. 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
timespec toTimespec(std::chrono::nanoseconds d) {
  if (d.count() < 0) d = std::chrono::nanoseconds{0};
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return ts;
}

// A missing observer (-1) or a failed ioctl counts as an empty queue, so callers need no separate
// case.
int queuedAt(int fd) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

}  // namespace

LineServer::LineServer(runtime::UniqueFd line, FiscalPrinter printer, ServeOptions options,
                       int observer)
    : line_(std::move(line)),
      printer_(std::move(printer)),
      options_(options),
      observer_(observer) {}

// The thread uses the members, so it must be joined before they are destroyed.
LineServer::~LineServer() {
  stop();
}

bool LineServer::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_.reset(fds[0]);
  wakeWrite_.reset(fds[1]);
  try {
    // The new thread's first act is to take mutex_, so it waits there until start() has returned.
    thread_ = std::thread([this] { serve(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The flag is set before the wake-up, so the woken thread finds it. mutex_ is not taken here:
// serve() needs it to reach its check of the flag, and joining while holding it would deadlock.
void LineServer::stop() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
}

// The pipe is non-blocking, so this cannot stall a caller holding the lock. A failed write to a
// full pipe does no harm: the bytes already in it wake the thread.
void LineServer::wake() {
  if (!wakeWrite_) return;
  const char c = 'w';
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.get(), &c, 1);
}

void LineServer::hangUp() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    // The thread may be inside ppoll on the descriptor: let it close it.
    hangUpRequested_ = true;
    wake();
  } else {
    closeLine();
  }
}

void LineServer::releaseLate() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  for (const Held& held : held_) queueOutput(held.bytes, now);
  held_.clear();
  wake();
}

void LineServer::dropUnsent() {
  std::lock_guard lock(mutex_);
  out_.clear();
  outPos_ = 0;
}

bool LineServer::lineOpen() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(line_);
}

void LineServer::withPrinter(const std::function<void(FiscalPrinter&)>& f) {
  std::lock_guard lock(mutex_);
  f(printer_);
}

std::string LineServer::press(Key key) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Only the thread's printer runs on the steady clock. Under pump() time is counted in ticks, and
  // advancing it here as well would count it twice.
  if (thread_.joinable()) advancePrinter(now);
  queueOutput(printer_.press(key), now);
  wake();
  return printer_.display();
}

std::string LineServer::display() const {
  std::lock_guard lock(mutex_);
  return printer_.display();
}

// The first call only sets the starting point and passes 0 ms. If 2.7 ms have gone by, the printer
// is told 2 and printerTime_ moves by 2, leaving 0.7 for the next call.
void LineServer::advancePrinter(Clock::time_point now) {
  if (!printerTime_) printerTime_ = now;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *printerTime_);
  // What is less than a millisecond is kept for the next time.
  *printerTime_ += ms;
  queueOutput(printer_.advance(ms.count()), now);
}

void LineServer::advancePrinterTo(std::uint32_t tick) {
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFF to 1 is 2 ticks.
  // The first call passes no time.
  const std::uint32_t passed = printerTick_ ? tick - *printerTick_ : 0;
  printerTick_ = tick;
  queueOutput(printer_.advance(static_cast<std::int64_t>(passed) * runtime::kTickMs), Clock::now());
}

Buffered LineServer::buffered() const {
  std::lock_guard lock(mutex_);
  std::size_t held = 0;
  for (const Held& h : held_) held += h.bytes.size();
  return {incomingBytes_, out_.size() - outPos_, held};
}

// Drops everything queued in either direction along with the descriptor, but leaves the printer's
// state alone. While the thread runs, only the thread may call this.
void LineServer::closeLine() {
  line_.reset();
  out_.clear();
  outPos_ = 0;
  incoming_.clear();
  incomingBytes_ = 0;
  held_.clear();
}

// The size is checked before each read, so the result can exceed kReadChunk by up to 4095 bytes.
// What is left stays in the line for the next call.
std::string LineServer::readAvailable(bool signalled) {
  std::string bytes;
  if (!line_ || lineFailed_) return bytes;
  char buf[4096];
  while (bytes.size() < kReadChunk) {
    const ssize_t n = ::read(line_.get(), buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A tty with VMIN = 0 reads 0 bytes when it is merely empty; only right after poll
    // reported it ready does 0 mean the line has gone.
    if (n == 0 ? signalled && bytes.empty() : errno != EAGAIN && errno != EWOULDBLOCK) {
      // The descriptor stays open, so lineOpen() still says true; the flag just stops further
      // reading and writing.
      lineFailed_ = true;
    }
    return bytes;
  }
  return bytes;
}

void LineServer::accept(std::string bytes, Clock::time_point now, std::uint32_t tick, bool paced) {
  if (bytes.empty()) return;
  if (options_.hangUpAfter > 0) {
    // With hangUpAfter 10 and 7 bytes already in, room is 3: of 5 new bytes the printer gets 3,
    // its answer is discarded and the line closes. Reaching the limit exactly closes it too, so
    // the subtraction cannot go below zero.
    const std::size_t room = options_.hangUpAfter - receivedCount_;
    if (bytes.size() >= room) {
      bytes.resize(room);
      receivedCount_ += room;
      printer_.receive(bytes);
      closeLine();
      return;
    }
  }
  receivedCount_ += bytes.size();
  if (paced) {
    // A piece is due when its last byte would have crossed the wire, queued behind whatever
    // occupies the line: 12 bytes on an idle line are due about 12.5 ms from now.
    lineFree_ = std::max(lineFree_, now) + kByteTime * static_cast<std::int64_t>(bytes.size());
    incomingBytes_ += bytes.size();
    incoming_.push_back({std::move(bytes), lineFree_});
  } else {
    feed(bytes, now, tick);
  }
}

void LineServer::feed(const std::string& bytes, Clock::time_point now, std::uint32_t tick) {
  const std::size_t pending = out_.size() - outPos_;
  queueOutput(printer_.receive(bytes, kMaxQueued > pending ? kMaxQueued - pending : 0), now);
  std::string later = printer_.takeLater();
  if (!later.empty() && held_.size() < kMaxHeld) {
    // Both due times are stored because the drivers read different ones: serve() compares due and
    // passes a dummy tick of 0, pump() compares dueTick.
    held_.push_back({std::move(later), now + std::chrono::milliseconds(options_.lateDelayMs),
                     runtime::giveUpTick(tick, options_.lateDelayMs)});
  }
}

// An empty queue starts a new byte schedule one byte time after the line is free; appending to a
// waiting answer keeps the schedule it has. Past kMaxQueued the tail of the new bytes is cut off.
void LineServer::queueOutput(const std::string& bytes, Clock::time_point now) {
  if (!line_ || bytes.empty()) return;
  if (outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
    nextByteAt_ = std::max(lineFree_, now) + kByteTime;
  }
  const std::size_t pending = out_.size() - outPos_;
  out_.append(bytes, 0, kMaxQueued > pending ? kMaxQueued - pending : 0);
}

std::size_t LineServer::writeOutput(Clock::time_point now, bool paced) {
  std::size_t written = 0;
  while (line_ && !lineFailed_ && outPos_ < out_.size()) {
    // Paced bytes go one at a time, but every byte already due goes in this call: waking 2.5 byte
    // times late sends three.
    if (paced && nextByteAt_ > now) break;
    const std::size_t want = paced ? 1 : out_.size() - outPos_;
    const ssize_t n = ::write(line_.get(), out_.data() + outPos_, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) lineFailed_ = true;
      break;
    }
    outPos_ += static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(n);
    if (paced) {
      // Keep to the ideal byte times, so a late wake-up does not slow the whole reply.
      lineFree_ = nextByteAt_;
      nextByteAt_ += kByteTime;
    }
  }
  if (outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  } else if (outPos_ > 65536) {
    // The sent prefix is removed only once it is large, so that short partial writes do not each
    // shift the whole remainder.
    out_.erase(0, outPos_);
    outPos_ = 0;
  }
  return written;
}

void LineServer::serve() {
  const std::chrono::milliseconds pollErrorPause(options_.pollErrorPauseMs);
  for (;;) {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (hangUpRequested_) {
      hangUpRequested_ = false;
      closeLine();
    }
    const auto now = Clock::now();
    // Comes first in the pass: it also sets printerTime_, which the deadline calculation below
    // dereferences.
    advancePrinter(now);
    while (!incoming_.empty() && incoming_.front().due <= now) {
      const Incoming in = std::move(incoming_.front());
      incoming_.pop_front();
      incomingBytes_ -= in.bytes.size();
      feed(in.bytes, now, 0);
    }
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->due <= now) {
        queueOutput(it->bytes, now);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
    writeOutput(now, options_.paced);

    // Stays empty when nothing is timed, and ppoll then sleeps until a descriptor or the wake pipe
    // is ready.
    std::optional<Clock::time_point> deadline;
    const auto earliest = [&deadline](Clock::time_point t) {
      if (!deadline || t < *deadline) deadline = t;
    };
    if (!incoming_.empty()) earliest(incoming_.front().due);
    for (const Held& held : held_) earliest(held.due);
    if (const auto ms = printer_.msToNextEvent()) {
      earliest(*printerTime_ + std::chrono::milliseconds(*ms));
    }
    const bool pending = outPos_ < out_.size();
    if (pending && options_.paced && nextByteAt_ > now) earliest(nextByteAt_);
    // POLLOUT is asked for only when a byte may go now; an idle line is nearly always writable and
    // would make ppoll return at once, over and over.
    const bool wantWrite = pending && (!options_.paced || nextByteAt_ <= now);
    // poll ignores a negative descriptor, so after the line is gone the thread still sleeps on the
    // pipe and can be stopped.
    const int lineFd = line_ && !lineFailed_ ? line_.get() : -1;
    // A paced server with this much still to feed reads no more: the far end waits, as it
    // would for a real line.
    const bool wantRead = !options_.paced || incomingBytes_ < kMaxIncoming;
    lock.unlock();

    pollfd fds[2] = {
        {wakeRead_.get(), POLLIN, 0},
        {lineFd, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0}};
    timespec ts{};
    if (deadline) ts = toTimespec(*deadline - Clock::now());
    const int n = ::ppoll(fds, 2, deadline ? &ts : nullptr, nullptr);
    if (n < 0 && errno != EINTR) {
      // Trying again at once would fail again at once.
      ++pollFailures_;
      std::this_thread::sleep_for(pollErrorPause);
      continue;
    }
    // A time-out or a signal needs nothing here: the next pass handles whatever has come due.
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      // Emptied completely, since a leftover byte would end the next ppoll at once. Several
      // wake-ups merge into one pass.
      while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) std::this_thread::sleep_for(pollErrorPause);
    if (fds[1].revents & POLLNVAL) {
      // The descriptor is no longer open: nothing on it can be served again.
      lock.lock();
      lineFailed_ = true;
    } else if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      lock.lock();
      std::string bytes = readAvailable(true);
      // A hang-up can arrive with input still unread, so the line counts as failed only once a
      // read brings nothing.
      if (bytes.empty() && (fds[1].revents & (POLLHUP | POLLERR))) lineFailed_ = true;
      accept(std::move(bytes), Clock::now(), 0, options_.paced);
    }
  }
}

std::size_t LineServer::pump(std::uint32_t tick) {
  std::lock_guard lock(mutex_);
  if (hangUpRequested_) {
    hangUpRequested_ = false;
    closeLine();
  }
  if (!line_ || lineFailed_) return 0;
  std::string bytes = readAvailable(false);
  // Waits only when no answer is still unsent or lying unread at the observer.
  if (bytes.empty() && options_.settleUs > 0 && outPos_ == out_.size() &&
      queuedAt(observer_) == 0) {
    // A far end in another thread or process may be writing just now.
    pollfd p{line_.get(), POLLIN, 0};
    const timespec ts = toTimespec(std::chrono::microseconds(options_.settleUs));
    if (::ppoll(&p, 1, &ts, nullptr) > 0) bytes = readAvailable(true);
  }
  const std::size_t received = bytes.size();
  const auto now = Clock::now();
  // Time up to this tick passes before the new bytes are fed, so a question that has run out is
  // settled before they are parsed.
  advancePrinterTo(tick);
  accept(std::move(bytes), now, tick, false);
  for (auto it = held_.begin(); it != held_.end();) {
    if (runtime::tickReached(tick, it->dueTick)) {
      queueOutput(it->bytes, now);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  // Must be taken before writing, as the wait afterwards looks for this count plus the bytes
  // written.
  const int before = queuedAt(observer_);
  const std::size_t written = writeOutput(now, false);
  if (written > 0) waitUntilObserved(before, written);
  return received;
}

// With 10 bytes queued before and 25 written it waits for 35; 2000 and 100 are capped at 2048. A
// far end that reads meanwhile can keep the count below the target, and then the one-second
// deadline ends the wait.
void LineServer::waitUntilObserved(int before, std::size_t written) {
  if (observer_ < 0) return;
  const int target = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(before) + written, static_cast<std::size_t>(kObservedCap)));
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    const int queued = queuedAt(observer_);
    const auto now = Clock::now();
    if (queued >= target || now >= deadline) return;
    // Nothing there yet: sleep in poll until something comes; some there: look again shortly.
    pollfd p{observer_, POLLIN, 0};
    // Once some bytes are there, polling the observer would return at once, so the wait becomes a
    // plain 100 microsecond sleep without descriptors.
    const auto wait = queued == 0 ? deadline - now : std::chrono::nanoseconds(100'000);
    const timespec ts = toTimespec(std::chrono::duration_cast<std::chrono::nanoseconds>(wait));
    ::ppoll(queued == 0 ? &p : nullptr, queued == 0 ? 1 : 0, &ts, nullptr);
  }
}

}  // namespace emulator
