#pragma once
// A serial module whose COM1 is the slave of a fresh pseudo-terminal, opened at 9600 8N1,
// with the manual clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/tick_clock.hpp"
#include "serial/com_port.hpp"
#include "serial/serial_calls.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/value_printer.hpp"

namespace serial::test {

using Pty = test_support::PtyPair;

inline DeviceTable tableWithCom1(const std::string& path) {
  DeviceTable table = test_support::missingPorts();
  table.map(1, path);
  table.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>());
  return table;
}

struct OpenPort : ::testing::Test {
  Pty pty;
  runtime::ManualTickClock clock;
  SerialModule module{clock, tableWithCom1(pty.slavePath())};

  void SetUp() override { ASSERT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), 0); }
  const ComPort& port() const { return *module.currentPort(); }
};

}  // namespace serial::test
