/*
 * Gathers the bytes passing each way on a serial port into bursts and writes each burst as one
 * line of time, direction, hex and text. gather collects bytes under the current direction, and
 * endBurst formats and appends them. A burst stays in memory until a change of direction, a pause
 * in what is received, a new opening or the destructor ends it.
 */
#include "serial/wire_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "runtime/wall_time.hpp"
#include "wire_log_file.hpp"

namespace serial {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

WireLog::WireLog(runtime::UniqueFd fd, std::string program, Now now, int pid)
    : fd_(std::move(fd)),
      program_(std::move(program)),
      pid_(std::to_string(pid > 0 ? pid : static_cast<int>(::getpid()))),
      now_(std::move(now)) {
  // Must come before openedAt_ is set, since calling an empty std::function throws.
  if (!now_) now_ = [] { return Clock::now(); };
  openedAt_ = now_();
}

WireLog::~WireLog() {
  endBurst();
}

void WireLog::portOpened(const std::string& device) {
  endBurst();
  openedAt_ = now_();
  append("# " + runtime::isoLocalTime(std::chrono::system_clock::now()) + " " + program_ + " pid " +
         pid_ + " opened " + device + "\n");
}

void WireLog::sent(const unsigned char* bytes, std::size_t count) {
  if (direction_ != '>') endBurst();
  gather('>', bytes, count);
}

void WireLog::received(const unsigned char* bytes, std::size_t count) {
  // The gap runs from the latest bytes received, not from the burst's start, so a long steady
  // reply stays on one line.
  if (direction_ != '<' || now_() - lastAt_ > kBurstGap) endBurst();
  gather('<', bytes, count);
}

void WireLog::dropped(const unsigned char* bytes, std::size_t count) {
  endBurst();
  gather('<', bytes, count);
  droppedBurst_ = true;
  endBurst();
}

void WireLog::gather(char direction, const unsigned char* bytes, std::size_t count) {
  if (count == 0) return;
  const Clock::time_point now = now_();
  // Direction 0 means no burst is open; only the first bytes set firstAt_, the time the line
  // shows.
  if (direction_ == 0) {
    direction_ = direction;
    firstAt_ = now;
  }
  lastAt_ = now;
  bytes_.append(reinterpret_cast<const char*>(bytes), count);
}

void WireLog::endBurst() {
  if (direction_ == 0) return;
  const bool wasDropped = std::exchange(droppedBurst_, false);
  const auto since = firstAt_ - openedAt_;
  const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  char head[48];
  // Milliseconds since the opening: 1234567 microseconds print as 1234.567.
  const int headLength = std::snprintf(head, sizeof head, " %6lld.%03lld %c", micros / 1000,
                                       micros % 1000, direction_);
  line_.assign(pid_);
  line_.append(head, static_cast<std::size_t>(headLength > 0 ? headLength : 0));
  for (const char c : bytes_) {
    const auto byte = static_cast<unsigned char>(c);
    line_ += ' ';
    line_ += kHex[byte >> 4];
    line_ += kHex[byte & 0x0F];
  }
  line_ += " |";
  for (const char c : bytes_) {
    const auto byte = static_cast<unsigned char>(c);
    line_ += byte >= 0x20 && byte < 0x7F ? c : '.';
  }
  line_ += wasDropped ? "| dropped\n" : "|\n";
  direction_ = 0;
  bytes_.clear();
  append(line_);
}

void WireLog::append(const std::string& line) {
  int error = 0;
  const long n = appendToFile(fd_.get(), line.data(), line.size(), error);
  // The first failure is kept; later lines are still attempted but cannot replace it.
  if (writeError_ != 0) return;
  if (n < 0)
    writeError_ = error;
  else if (static_cast<std::size_t>(n) != line.size())
    writeError_ = ENOSPC;
}

}  // namespace serial
