#pragma once
// What wakes the terminal's waits and what it reads: the keyboard (stdin), a resize (or a
// continue after Ctrl+Z), and the program's watched line; and the keys, taken from the
// terminal's bytes (key_decoder.hpp).
//
//   KeyOrResize          while it lives, the keyboard and a resize make fd() readable (the
//                        SIGWINCH and SIGCONT handlers only write a pipe), and idleFd() is
//                        readable on the same and on a hang-up or error of a watched line.
//                        ready() says what is ready, without waiting.
//   WatchedLine          a line in idleFd()'s watch for its lifetime, or until end(); never
//                        for data (no events asked: epoll reports hang-up and error anyway).
//   Keyboard             reads the terminal's bytes and queues whole keys; a key whose bytes
//                        have begun to come is waited for briefly (about 25 ms, after which a
//                        lone Esc is Esc). gone() once the terminal hung up or its input ended.

#include <sys/types.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "key_decoder.hpp"
#include "runtime/unique_fd.hpp"

namespace app {

class KeyOrResize {
 public:
  KeyOrResize() = default;
  ~KeyOrResize();
  KeyOrResize(const KeyOrResize&) = delete;
  KeyOrResize& operator=(const KeyOrResize&) = delete;

  bool open();
  int fd() const { return epoll_.get(); }
  int idleFd() const { return idle_.get(); }

  struct Ready {
    bool keyboard = false;
    bool keyboardGone = false;  // hung up, or in error
    bool resized = false;
  };
  // What is ready now; the resize pipe is emptied.
  Ready ready() const;

 private:
  friend class WatchedLine;
  static constexpr int kWakeSignals[] = {SIGWINCH, SIGCONT};

  runtime::UniqueFd pipeRead_, pipeWrite_, epoll_, idle_;
  std::array<struct sigaction, std::size(kWakeSignals)> previous_{};
  std::array<bool, std::size(kWakeSignals)> installed_{};  // our handler is on
};

class WatchedLine {
 public:
  WatchedLine(KeyOrResize& wake, int line);
  ~WatchedLine() { end(); }
  WatchedLine(const WatchedLine&) = delete;
  WatchedLine& operator=(const WatchedLine&) = delete;

  bool on() const { return line_ >= 0; }
  // The line has hung up or is in error (looked at without waiting).
  bool gone() const;
  // Out of the watch, before its owner closes it.
  void end();

 private:
  KeyOrResize& wake_;
  int line_;
};

class Keyboard {
 public:
  Keyboard(std::vector<std::pair<std::string, int>> sequences, bool utf8)
      : decoder_(std::move(sequences), utf8) {}

  // One read of what the terminal has sent, then the whole keys onto the queue; with
  // `onlyEsc` (the notice hides the screen) the other keys are dropped.
  void take(bool onlyEsc);
  std::deque<int>& keys() { return keys_; }
  bool gone() const { return gone_; }

 private:
  void read(int waitMs);

  KeyDecoder decoder_;
  std::deque<int> keys_;
  bool gone_ = false;
};

}  // namespace app
