/*
 * Gives the four /dev/ttyS devices used as default COM ports.
 */
#include "default_ports.hpp"

namespace serial {

std::array<std::string, 4> defaultComPaths() {
  return {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
}

}  // namespace serial
