#include "runtime/console_stop.hpp"

#include <windows.h>

#include <atomic>

namespace runtime {

namespace {

// The handler is a plain function: it finds the object through the one installed.
std::atomic<ConsoleStop*> installed{nullptr};

BOOL WINAPI onControl(DWORD event) {
  ConsoleStop* stop = installed.load();
  return stop != nullptr && stop->handle(event) ? TRUE : FALSE;
}

}  // namespace

int stopNumberOfControlEvent(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
      return kStopInterrupt;
    case CTRL_BREAK_EVENT:
      return kStopTerminate;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return kStopHangUp;
    default:
      return 0;
  }
}

ConsoleStop::ConsoleStop()
    : stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      finishedEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  installed.store(this);
  SetConsoleCtrlHandler(onControl, TRUE);
}

ConsoleStop::~ConsoleStop() {
  SetConsoleCtrlHandler(onControl, FALSE);
  installed.store(nullptr);
  // A handler still holding a close goes on; Windows ends the process then.
  finished();
  CloseHandle(stopEvent_);
  CloseHandle(finishedEvent_);
}

void ConsoleStop::finished() {
  SetEvent(finishedEvent_);
}

bool ConsoleStop::handle(unsigned long event) {
  const int number = stopNumberOfControlEvent(event);
  if (number == 0) return false;
  number_ = number;
  SetEvent(stopEvent_);
  if (number == kStopHangUp) WaitForSingleObject(finishedEvent_, kCloseHoldMs);
  return true;
}

}  // namespace runtime
