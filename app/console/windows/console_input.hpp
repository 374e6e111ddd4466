#pragma once
// The Windows console's keyboard (Windows only): its input events read without waiting, as the
// console's keys (console_key_events.hpp), and the resizes among them.
//
//   ConsoleInput::open(error)  the console's input (CONIN$) with line input, echo, the mouse
//                        and quick edit off, Ctrl+C left to the control handler; nullptr with
//                        `error` set when there is no console. The modes are set back when it
//                        goes.
//   handle()             what a wait watches (WaitForMultipleObjects): signalled while events
//                        are waiting.
//   take()               every event waiting now, without waiting: the keys, and whether the
//                        window or its buffer changed size.
//   discard()            drops what was typed and not yet read (FlushConsoleInputBuffer).

#include <memory>
#include <string>
#include <vector>

namespace app {

struct ConsoleEvents {
  std::vector<int> keys;
  bool resized = false;
};

class ConsoleInput {
 public:
  static std::unique_ptr<ConsoleInput> open(std::string& error);
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  void* handle() const { return input_; }
  ConsoleEvents take();
  void discard();

 private:
  ConsoleInput(void* input, unsigned long mode) : input_(input), mode_(mode) {}
  void* input_;  // a HANDLE, kept out of this header
  unsigned long mode_;
};

}  // namespace app
