#pragma once
// A device table whose every COM number is a path that does not exist: a test maps the ones
// it uses, and a number it forgets can never reach the machine's own ports (/dev/ttyS0..3).

#include <string>

#include "serial/device_table.hpp"

namespace test_support {

inline std::string missingPort(int comNumber) {
  return "/nonexistent/taksor-test/com" + std::to_string(comNumber);
}

inline serial::DeviceTable missingPorts() {
  serial::DeviceTable table;
  for (int com = 1; com <= 4; ++com) table.map(com, missingPort(com));
  return table;
}

}  // namespace test_support
