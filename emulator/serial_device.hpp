#pragma once
// A real serial port for the service bench: opened exclusively, raw 9600 8N1, and put back as
// it was found when the object goes.
//
//   SerialDevice::open(path, error)  nullptr with a reason when the path is no tty, another
//                                    program holds it, or it cannot be set up.
//   duplicate()                      a second non-blocking descriptor of the port for a server
//                                    to own (invalid when none could be made); this object keeps
//                                    its own, through which it puts the settings back.

#include <termios.h>

#include <memory>
#include <string>

#include "runtime/unique_fd.hpp"

namespace emulator {

class SerialDevice {
 public:
  static std::unique_ptr<SerialDevice> open(const std::string& path, std::string& error);
  SerialDevice(runtime::UniqueFd fd, const termios& saved) : fd_(std::move(fd)), saved_(saved) {}
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  runtime::UniqueFd duplicate() const;

 private:
  runtime::UniqueFd fd_;
  termios saved_;
};

}  // namespace emulator
