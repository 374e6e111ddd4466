/*
 * Supplies the POSIX default COM devices and returns given device names unchanged.
 */
#include "port_names.hpp"

namespace serial {

std::array<std::string, 4> defaultComPaths() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

std::string systemDevicePath(std::string given) {
  return given;
}

}  // namespace serial
