/*
 * Checks how a list of Windows serial ports is written out, as indented text for a person and as
 * one line of JSON. Both tests feed the same three sample ports to their writer and compare the
 * complete result, so a change to the samples has to be made in both expectations. The empty list
 * is checked too: a sentence in text, an empty array in JSON.
 */
#include "ports/windows_port_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace app {
namespace {

using windows_inspection::PortKind;
using windows_inspection::WindowsPort;

// Fields left unset are part of the test: the first port's empty menu and its listed flag, which
// comes out true, are defaults.
std::vector<WindowsPort> shopPorts() {
  WindowsPort builtIn;
  builtIn.portName = "COM1";
  builtIn.com = 1;
  builtIn.deviceObject = "\\Device\\Serial0";
  builtIn.described = true;
  builtIn.friendlyName = "Communications Port (COM1)";
  builtIn.driver = "Serial";
  builtIn.instanceId = "ACPI\\PNP0501\\1";
  builtIn.kind = PortKind::kBuiltIn;
  builtIn.present = true;
  WindowsPort adapter;
  adapter.portName = "COM7";
  adapter.com = 7;
  adapter.deviceObject = "\\Device\\VCP0";
  adapter.described = true;
  adapter.friendlyName = "USB Serial Port (COM7)";
  adapter.driver = "FTSER2K";
  adapter.vendorProduct = "0403:6001";
  adapter.instanceId = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
  adapter.kind = PortKind::kUsb;
  adapter.menu = {1, 3};
  // Present has three states: yes, no, and unset as in the mapped port below, which becomes "not
  // checked" in text and null in JSON.
  adapter.present = false;
  WindowsPort mapped;  // named by a mapping only, with a control byte to escape
  mapped.portName = "\\\\?\\unix\\dev\\pts\\3\x1b";
  mapped.listed = false;
  mapped.menu = {4};
  return {builtIn, adapter, mapped};
}

TEST(WindowsPortList, Text) {
  EXPECT_EQ(windowsPortsText(shopPorts()),
            "COM1\n"
            "    Communications Port (COM1)\n"
            "    built-in, driver Serial, \\Device\\Serial0\n"
            "    ACPI\\PNP0501\\1\n"
            "    present: yes\n"
            "COM7  menu port 1, 3\n"
            "    USB Serial Port (COM7)\n"
            "    USB 0403:6001, driver FTSER2K, \\Device\\VCP0\n"
            "    FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\n"
            "    present: no, Windows has no such port now\n"
            "\\\\?\\unix\\dev\\pts\\3\\x1B  menu port 4\n"
            "    not listed by Windows: a mapping names it\n"
            "    present: not checked\n");
  EXPECT_EQ(windowsPortsText({}), "No serial ports found.\n");
}

TEST(WindowsPortList, Json) {
  const std::string text = windowsPortsJson(shopPorts());
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const auto json = nlohmann::json::parse(text);
  // Parsed values are compared, so key order and spacing do not matter. The raw string needs its
  // json delimiter because names such as "(COM1)" contain a bracket followed by a quote, which
  // would end a plain one.
  EXPECT_EQ(json, nlohmann::json::parse(R"json([
    {"port": "COM1", "menu": [], "listed": true, "device_object": "\\Device\\Serial0",
     "name": "Communications Port (COM1)", "kind": "built-in", "vendor_product": null,
     "driver": "Serial", "manufacturer": null, "instance_id": "ACPI\\PNP0501\\1", "present": true
},
    {"port": "COM7", "menu": [1, 3], "listed": true, "device_object": "\\Device\\VCP0",
     "name": "USB Serial Port (COM7)", "kind": "usb", "vendor_product": "0403:6001",
     "driver": "FTSER2K", "manufacturer": null,
     "instance_id": "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "present": false},
    {"port": "\\\\?\\unix\\dev\\pts\\3\u001b", "menu": [4], "listed": false, "device_object": null,
     "name": null, "kind": "unknown", "vendor_product": null, "driver": null,
     "manufacturer": null, "instance_id": null, "present": null}
  ])json"));
  EXPECT_EQ(windowsPortsJson({}), "[]\n");
}

}  // namespace
}  // namespace app
