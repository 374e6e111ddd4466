// A device as the operator names it (--com N=..., comN = ... in the configuration) in the form
// Windows opens.
#include "serial/port_names.hpp"

#include <gtest/gtest.h>

#include "serial/device_table.hpp"

namespace serial {
namespace {

TEST(WindowsPortNames, ComNIsTheDeviceNamespacesNameAndTheRestStaysAsGiven) {
  struct Case {
    const char* given;
    const char* opened;
  } cases[] = {
      {"COM7", R"(\\.\COM7)"},
      {"com12", R"(\\.\COM12)"},
      {"Com3", R"(\\.\COM3)"},
      {R"(\\.\COM12)", R"(\\.\COM12)"},
      {R"(\\?\unix\dev\pts\4)", R"(\\?\unix\dev\pts\4)"},
      {"COM", "COM"},
      {"COM0", "COM0"},
      {"COM7:", "COM7:"},
      {"COMX", "COMX"},
      {R"(C:\COM7)", R"(C:\COM7)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(systemDevicePath(c.given), c.opened) << c.given;
  }
  DeviceTable devices;
  EXPECT_EQ(devices.path(1), R"(\\.\COM1)");
  EXPECT_EQ(devices.path(4), R"(\\.\COM4)");
  ASSERT_TRUE(devices.map(2, "COM7"));
  EXPECT_EQ(devices.path(2), R"(\\.\COM7)");
}

}  // namespace
}  // namespace serial
