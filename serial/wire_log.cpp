#include "serial/wire_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/wall_time.hpp"

namespace serial {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::unique_ptr<WireLog> WireLog::open(const std::string& path, std::string program, int& error) {
  int raw = -1;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<WireLog>(runtime::UniqueFd(raw), std::move(program));
}

void WireLog::portOpened(const std::string& device) {
  openedAt_ = std::chrono::steady_clock::now();
  line_ = "# " + runtime::isoLocalTime(std::chrono::system_clock::now()) + " " + program_ +
          " opened " + device + "\n";
  append();
}

void WireLog::burst(char direction, const unsigned char* bytes, std::size_t count,
                    bool wasDropped) {
  if (count == 0) return;
  const auto since = std::chrono::steady_clock::now() - openedAt_;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  char head[48];
  const int headLength = std::snprintf(head, sizeof head, "%6lld.%03lld %c",
                                       static_cast<long long>(micros / 1000),
                                       static_cast<long long>(micros % 1000), direction);
  line_.assign(head, static_cast<std::size_t>(headLength > 0 ? headLength : 0));
  for (std::size_t i = 0; i < count; ++i) {
    line_ += ' ';
    line_ += kHex[bytes[i] >> 4];
    line_ += kHex[bytes[i] & 0x0F];
  }
  line_ += " |";
  for (std::size_t i = 0; i < count; ++i)
    line_ += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  line_ += wasDropped ? "| dropped\n" : "|\n";
  append();
}

void WireLog::append() {
  for (;;) {
    const ssize_t n = ::write(fd_.get(), line_.data(), line_.size());
    if (n >= 0) {
      if (static_cast<std::size_t>(n) != line_.size() && writeError_ == 0) writeError_ = ENOSPC;
      return;
    }
    if (errno == EINTR) continue;
    if (writeError_ == 0) writeError_ = errno;
    return;
  }
}

}  // namespace serial
