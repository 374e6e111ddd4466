#include "windows_inspection/windows_ports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows_inspection/registry_bytes.hpp"
#include "windows_inspection/registry_text.hpp"

namespace windows_inspection {
namespace {

using test_support::utf16Bytes;
using namespace std::string_literals;

RegistryValue value(std::u16string name, const std::u16string& data, std::uint32_t type = kRegSz) {
  return {std::move(name), type, utf16Bytes(data)};
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM as Microsoft's "Configuration of COM Ports" describes it
// (Windows driver documentation, serial ports): one value a started port, named by the port's
// device object, holding its COM name. The device objects are the in-box serial driver's
// (\Device\Serial0), a USB adapter's own driver's (\Device\VCP0) and the in-box USB modem class
// driver's (\Device\USBSER000).
TEST(SerialComm, EachStringValueIsAPortNamedByItsDeviceObject) {
  const std::vector<RegistryValue> values = {
      value(u"\\Device\\Serial0", u"COM1\0"s),
      value(u"\\Device\\VCP0", u"COM7"),  // stored without its terminator
      value(u"\\Device\\USBSER000", u"COM12\0"s, kRegExpandSz),
      value(u"\\Device\\Odd", u"", kRegSz),            // empty: no port
      {u"\\Device\\Number", kRegDword, {1, 0, 0, 0}},  // not a string: no port
  };
  const auto entries = serialCommEntries(values);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].deviceObject, "\\Device\\Serial0");
  EXPECT_EQ(entries[0].portName, "COM1");
  EXPECT_EQ(entries[1].deviceObject, "\\Device\\VCP0");
  EXPECT_EQ(entries[1].portName, "COM7");
  EXPECT_EQ(entries[2].portName, "COM12");
}

TEST(SerialComm, ComNumbers) {
  struct Case {
    std::string name;
    std::optional<int> number;
  };
  const std::vector<Case> cases = {
      {"COM1", 1},   {"com7", 7},     {"COM255", 255},     {"\\\\.\\COM12", 12}, {"COM0", {}},
      {"COM07", {}}, {"COM256", {}},  {"COM", {}},         {"CNCA0", {}},        {"LPT1", {}},
      {"COM1 ", {}}, {"COM1000", {}}, {"\\\\?\\COM3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(comNumber(c.name), c.number) << c.name;
}

TEST(SetupApiDevice, ThePortInAFriendlyName) {
  struct Case {
    std::string friendlyName;
    std::optional<std::string> port;
  };
  const std::vector<Case> cases = {
      {"USB Serial Port (COM7)", "COM7"},
      {"Communications Port (COM1)", "COM1"},
      {"Standard Serial over Bluetooth link (COM12)", "COM12"},
      {"Adapter (rev. 2) (COM4)", "COM4"},  // the last parenthesis
      {"USB Serial Port", std::nullopt},
      {"Broken ()", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(portInFriendlyName(c.friendlyName), c.port) << c.friendlyName;
}

// Devices of the Ports setup class as SetupAPI describes them. Their ids follow Microsoft's
// "Device Instance IDs" (enumerator \ device id \ instance id), "Standard USB Identifiers"
// (USB\VID_v(4)&PID_d(4)&REV_r(4); a composite device's interface adds &MI_z(2)), "Identifiers
// for ACPI Devices" (ACPI\PNP0501, compatible id *PNP0501 for a 16550-compatible port), and
// the ids a USB adapter's own bus driver gives the port it makes (FTDIBUS\COMPORT&VID_0403&
// PID_6001, instance FTDIBUS\VID_0403+PID_6001+A50285BIA\0000).
DeviceProperties builtInPort() {
  DeviceProperties d;
  d.instanceId = "ACPI\\PNP0501\\1";
  d.friendlyName = "Communications Port (COM1)";
  d.manufacturer = "(Standard port types)";
  d.service = "Serial";
  d.hardwareIds = {"ACPI\\PNP0501", "*PNP0501"};
  d.portName = "COM1";
  return d;
}

DeviceProperties adapterPort() {
  DeviceProperties d;
  d.instanceId = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
  d.friendlyName = "USB Serial Port (COM7)";
  d.service = "FTSER2K";
  d.hardwareIds = {"FTDIBUS\\COMPORT&VID_0403&PID_6001"};
  d.portName = "COM7";
  return d;
}

DeviceProperties modemClassPort() {
  DeviceProperties d;
  d.instanceId = "USB\\VID_2341&PID_0043\\75833353035351A0D1B2";
  d.friendlyName = "USB Serial Device (COM12)";
  d.service = "usbser";
  d.hardwareIds = {"USB\\VID_2341&PID_0043&REV_0001", "USB\\VID_2341&PID_0043"};
  d.compatibleIds = {"USB\\Class_02&SubClass_02&Prot_01", "USB\\Class_02"};
  return d;
}

TEST(SetupApiDevice, KindAndVendorProduct) {
  struct Case {
    const char* what;
    DeviceProperties device;
    PortKind kind;
    std::optional<std::string> vendorProduct;
  };
  DeviceProperties composite;
  composite.instanceId = "USB\\VID_1A86&PID_7523&MI_01\\6&1B2C3D&0&0001";
  composite.hardwareIds = {"USB\\VID_1A86&PID_7523&REV_0264&MI_01", "USB\\VID_1A86&PID_7523&MI_01"};
  DeviceProperties legacy;  // a port the firmware describes without ACPI
  legacy.instanceId = "ROOT\\PORTS\\0000";
  legacy.compatibleIds = {"*PNP0500"};
  DeviceProperties bluetooth;
  bluetooth.instanceId =
      "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&2A5B1B&0&001122334455_"
      "C00000000";
  bluetooth.hardwareIds = {"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0002"};
  DeviceProperties card;
  card.instanceId = "PCI\\VEN_9710&DEV_9865&SUBSYS_10001000&REV_00\\4&1F7DBC9F&0&00E4";
  card.hardwareIds = {"PCI\\VEN_9710&DEV_9865&SUBSYS_10001000&REV_00"};
  DeviceProperties multifunction;
  multifunction.instanceId = "MF\\PCI9710_COM\\5&2D8C0F7B&0&00";
  DeviceProperties virtualPair;  // a virtual null-modem pair: no bus at all
  virtualPair.instanceId = "ROOT\\PORTS\\0001";
  virtualPair.hardwareIds = {"VIRTUALPAIR\\PORT"};
  DeviceProperties lowerCase;  // ids are case-insensitive
  lowerCase.instanceId = "usb\\vid_0403&pid_6015\\dn01abcd";
  DeviceProperties notHex;  // VID_ without four hex digits names no vendor
  notHex.instanceId = "ROOT\\PORTS\\0002";
  notHex.hardwareIds = {"BOARD\\VID_12G4&PID_0001", "BOARD\\XVID_1234&PID_0001",
                        "BOARD\\VID_12345&PID_0001"};
  const std::vector<Case> cases = {
      {"built-in (ACPI)", builtInPort(), PortKind::kBuiltIn, std::nullopt},
      {"adapter with its own bus driver", adapterPort(), PortKind::kUsb, "0403:6001"},
      {"adapter on the modem class driver", modemClassPort(), PortKind::kUsb, "2341:0043"},
      {"interface of a composite device", composite, PortKind::kUsb, "1a86:7523"},
      {"lower-case ids", lowerCase, PortKind::kUsb, "0403:6015"},
      {"legacy built-in", legacy, PortKind::kBuiltIn, std::nullopt},
      {"Bluetooth", bluetooth, PortKind::kBluetooth, std::nullopt},
      {"PCI card", card, PortKind::kCard, std::nullopt},
      {"multifunction card", multifunction, PortKind::kCard, std::nullopt},
      {"virtual pair", virtualPair, PortKind::kUnknown, std::nullopt},
      {"not hex digits", notHex, PortKind::kUnknown, std::nullopt},
      {"nothing known", DeviceProperties{}, PortKind::kUnknown, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portKind(c.device), c.kind) << c.what;
    EXPECT_EQ(vendorProduct(c.device), c.vendorProduct) << c.what;
  }
}

TEST(WindowsPorts, SerialCommPortsWithWhatSetupApiSaysOfThem) {
  const std::vector<SerialCommEntry> entries = {
      {"\\Device\\USBSER000", "COM12"},
      {"\\Device\\VCP0", "COM7"},
      {"\\Device\\VirtualPair0", "CNCA0"},  // not a COM name: listed after the numbered ones
      {"\\Device\\Serial0", "COM1"},
      {"\\Device\\Serial1", "COM2"},  // SetupAPI does not know it
  };
  DeviceProperties unrelated = adapterPort();
  unrelated.portName = "COM8";
  unrelated.friendlyName = "USB Serial Port (COM8)";
  // COM12's device has no PortName: its friendly name tells its port.
  const auto ports =
      windowsPorts(entries, {unrelated, modemClassPort(), adapterPort(), builtInPort()});

  struct Expected {
    std::string portName;
    std::optional<int> com;
    std::string deviceObject;
    bool described;
    std::string friendlyName;
    std::string driver;
    std::string vendorProduct;
    PortKind kind;
  };
  const std::vector<Expected> expected = {
      {"COM1", 1, "\\Device\\Serial0", true, "Communications Port (COM1)", "Serial", "",
       PortKind::kBuiltIn},
      {"COM2", 2, "\\Device\\Serial1", false, "", "", "", PortKind::kUnknown},
      {"COM7", 7, "\\Device\\VCP0", true, "USB Serial Port (COM7)", "FTSER2K", "0403:6001",
       PortKind::kUsb},
      {"COM12", 12, "\\Device\\USBSER000", true, "USB Serial Device (COM12)", "usbser", "2341:0043",
       PortKind::kUsb},
      {"CNCA0", std::nullopt, "\\Device\\VirtualPair0", false, "", "", "", PortKind::kUnknown},
  };
  ASSERT_EQ(ports.size(), expected.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    SCOPED_TRACE(expected[i].portName);
    EXPECT_EQ(ports[i].portName, expected[i].portName);
    EXPECT_EQ(ports[i].com, expected[i].com);
    EXPECT_EQ(ports[i].deviceObject, expected[i].deviceObject);
    EXPECT_EQ(ports[i].described, expected[i].described);
    EXPECT_EQ(ports[i].friendlyName, expected[i].friendlyName);
    EXPECT_EQ(ports[i].driver, expected[i].driver);
    EXPECT_EQ(ports[i].vendorProduct, expected[i].vendorProduct);
    EXPECT_EQ(ports[i].kind, expected[i].kind);
  }
}

TEST(WindowsPorts, PortNamesMatchWhateverTheirCase) {
  DeviceProperties device = builtInPort();
  device.portName = "com1";
  const auto ports = windowsPorts({{"\\Device\\Serial0", "COM1"}}, {device});
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_TRUE(ports[0].described);
  // A device with neither a PortName nor a port in its friendly name matches nothing.
  DeviceProperties nameless;
  nameless.friendlyName = "Communications Port";
  EXPECT_FALSE(windowsPorts({{"\\Device\\Serial0", "COM1"}}, {nameless})[0].described);
}

TEST(WindowsPorts, SamePort) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"COM7", "COM7", true},
      {"COM7", "com7", true},
      {"\\\\.\\COM7", "COM7", true},
      {"COM7", "COM17", false},
      {"COM7", "COM07", false},
      {"CNCA0", "cnca0", true},
      {"CNCA0", "CNCB0", false},
      {"", "", false},
      {"\\\\?\\unix\\dev\\pts\\3", "\\\\?\\UNIX\\dev\\pts\\3", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(samePort(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(samePort(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

TEST(WindowsPorts, TheMenuNumbersOnThePortsTheyOpen) {
  auto ports = windowsPorts(
      {{"\\Device\\Serial0", "COM1"}, {"\\Device\\Serial1", "COM2"}, {"\\Device\\VCP0", "COM7"}},
      {});
  // COM1 is mapped away to COM7, COM2 keeps its own, COM3 and COM4 name nothing Windows has,
  // and COM4's mapping adds the port it names.
  addMenuNumbers(ports, {"\\\\.\\COM7", "", "", "\\\\?\\unix\\dev\\pts\\3"});
  struct Expected {
    std::string portName;
    std::vector<int> menu;
    bool listed;
  };
  const std::vector<Expected> expected = {
      {"COM1", {}, true},
      {"COM2", {2}, true},
      {"COM7", {1}, true},
      {"\\\\?\\unix\\dev\\pts\\3", {4}, false},
  };
  ASSERT_EQ(ports.size(), expected.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i].portName, expected[i].portName);
    EXPECT_EQ(ports[i].menu, expected[i].menu) << expected[i].portName;
    EXPECT_EQ(ports[i].listed, expected[i].listed) << expected[i].portName;
  }
  // Two numbers mapped to one port that Windows does not list add it once.
  std::vector<WindowsPort> none;
  addMenuNumbers(none, {"COM9", "com9", "", ""});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].menu, (std::vector<int>{1, 2}));
  EXPECT_EQ(none[0].com, 9);
}

}  // namespace
}  // namespace windows_inspection
