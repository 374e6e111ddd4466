#include "scripted/stderr_countdown.hpp"

#include <unistd.h>

#include <algorithm>

#include "runtime/retry.hpp"

namespace app {

std::string StderrCountdown::line(std::uint32_t ticksLeft, bool atPrinter) {
  const std::string seconds = std::to_string(runtime::secondsOfTicks(ticksLeft));
  if (atPrinter)
    return "taksor: wyswietlacz drukarki pyta, wcisnij OK (jeszcze " + seconds +
           " s, Ctrl+C przerywa)";
  return "taksor: czekam na drukarke, jeszcze " + seconds + " s (Ctrl+C przerywa)";
}

bool StderrCountdown::waiting(std::uint32_t ticksLeft, bool) {
  std::string text = line(ticksLeft, atPrinter_ && atPrinter_());
  // Bytes equal columns here because the texts are plain ASCII. Going from 10 to 9 seconds makes
  // the line one shorter, so one space covers the old last character.
  const std::size_t width = text.size();
  // A shorter line than the last one blanks what stood after it.
  if (width < shown_) text += std::string(shown_ - width, ' ');
  put("\r" + text);
  shown_ = width;
  return false;
}

void StderrCountdown::waitEnded() {
  if (shown_ == 0) return;
  put("\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

void StderrCountdown::put(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A countdown's line is short; a piece of it fits the count of every system's write().
    const auto piece = static_cast<unsigned int>(std::min<std::size_t>(text.size() - done, 4096));
    const ssize_t n =
        runtime::retryOnEintr([&] { return ::write(fd_, text.data() + done, piece); });
    if (n <= 0) return;  // stderr gone: the countdown is only a courtesy
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace app
