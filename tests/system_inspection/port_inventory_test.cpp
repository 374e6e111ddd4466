#include "system_inspection/port_inventory.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/system_inspection/small_file.hpp"
#include "runtime/unique_fd.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/pty_pair.hpp"

namespace inspection {
namespace {

using test_support::FakeSystem;

// uid 1000 in its own group and in group root, which owns the fake nodes.
Credentials till() {
  return Credentials{1000, {1000, 0}};
}

ListRequest requestFor(const FakeSystem& system, std::array<std::string, 4> mappings) {
  ListRequest request;
  request.roots = SystemRoots::under(system.root());
  request.mappings = std::move(mappings);
  request.credentials = till();
  request.selfPid = 99;
  return request;
}

TEST(PortInventory, TheShopTreeListedWithoutOpeningAnyDevice) {
  FakeSystem system;
  FakeSystem::shop(system);
  // This program's own descriptor on the adapter is no holder.
  system.process(99, "taksor", 3, system.path("dev/ttyUSB0"));
  const std::string byId =
      system.path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");

  // Any open of a node under dev/ would show up here.
  const runtime::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ASSERT_GE(::inotify_add_watch(watch.get(), system.path("dev").c_str(), IN_OPEN | IN_ACCESS), 0);

  const auto ports = listPorts(requestFor(system, {"", byId, "", "/nonexistent/ttyUSB9"}));

  char events[4096];
  EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "a device node was opened";

  struct Expected {
    std::string device;  // under the root unless absolute
    std::string name;
    std::vector<int> com;
    std::string driver;
    std::optional<std::string> usbId;
    Usability usability;
    int holderPid;
    std::string holderCommand;
  };
  const Expected expected[] = {
      {"dev/ttyS0", "ttyS0", {1}, "serial", std::nullopt, Usability::kBusy, 6161, "minicom"},
      {"dev/ttyS2", "ttyS2", {3}, "serial", std::nullopt, Usability::kNoPermission, 0, ""},
      {"dev/ttyAMA0", "ttyAMA0", {}, "uart-pl011", std::nullopt, Usability::kBusy, 5151, "taksor"},
      {"dev/ttyUSB0", "ttyUSB0", {2}, "ftdi_sio", "0403:6001", Usability::kYes, 0, ""},
      {"dev/ttyACM0", "ttyACM0", {}, "cdc_acm", "2341:0043", Usability::kBusy, 4242, "kasa-pos"},
      {"/nonexistent/ttyUSB9", "", {4}, "", std::nullopt, Usability::kMissing, 0, ""},
  };
  ASSERT_EQ(ports.size(), std::size(expected));  // ttyS1 (no UART), tty1, console, ptmx: not
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const Expected& e = expected[i];
    const PortInfo& port = ports[i];
    SCOPED_TRACE(e.device);
    EXPECT_EQ(port.device, e.device.starts_with("/") ? e.device : system.path(e.device));
    EXPECT_EQ(port.name, e.name);
    EXPECT_EQ(port.com, e.com);
    EXPECT_EQ(port.driver, e.driver);
    EXPECT_EQ(port.usb ? std::optional(port.usb->vendorProduct) : std::nullopt, e.usbId);
    EXPECT_EQ(port.usability, e.usability);
    EXPECT_EQ(port.holder ? port.holder->pid : 0, e.holderPid);
    EXPECT_EQ(port.holder ? port.holder->command : "", e.holderCommand);
    if (port.node) {
      EXPECT_EQ(port.owner, "root");
      EXPECT_EQ(port.group, "root");
    }
  }

  const PortInfo& usb = ports[3];
  ASSERT_TRUE(usb.usb);
  EXPECT_EQ(usb.usb->manufacturer, "FTDI");
  EXPECT_EQ(usb.usb->product, "FT232R USB UART");
  EXPECT_EQ(usb.usb->serialNumber, "A1B2C3");
  EXPECT_EQ(usb.byId, std::vector<std::string>{byId});
  EXPECT_EQ(usb.byPath, std::vector<std::string>{
                            system.path("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")});
  EXPECT_EQ(modeText(usb.node->mode), "-rw-rw----");
  EXPECT_EQ(modeText(ports[1].node->mode), "-rw-------");
  EXPECT_EQ(ports[4].usb->product, "Uno\x1b[2J\xff");  // handed on as read; callers escape it
  EXPECT_TRUE(ports[0].byId.empty());
}

TEST(PortInventory, PseudoTerminalMappingsAreBusyOnlyWhenLocked) {
  FakeSystem system;
  test_support::PtyPair emulator;
  test_support::PtyPair locked;
  // The test holds both slaves open (its probe descriptors), as an emulator holds its end:
  // that is no reason to call a pseudo-terminal busy. Another instance's flock is.
  system.process(3131, "fiscal-printer-", 4, emulator.slavePath());
  system.process(3232, "taksor", 4, locked.slavePath());
  system.flockBy(3232, locked.slavePath());
  ListRequest request = requestFor(system, {emulator.slavePath(), locked.slavePath(), "", ""});
  request.credentials = Credentials{0, {0}};
  const auto ports = listPorts(request);

  ASSERT_EQ(ports.size(), 2U);
  EXPECT_EQ(ports[0].device, emulator.slavePath());
  EXPECT_EQ(ports[0].com, std::vector<int>{1});
  EXPECT_TRUE(ports[0].node && ports[0].node->pseudoTerminal());
  EXPECT_EQ(ports[0].usability, Usability::kYes);
  EXPECT_EQ(ports[1].usability, Usability::kBusy);
  ASSERT_TRUE(ports[1].holder);
  EXPECT_EQ(ports[1].holder->pid, 3232);

  // The same device under two COM numbers is one port; this process's terminal is never one.
  request.mappings = {emulator.slavePath(), "", emulator.slavePath(), ""};
  request.ownTerminal = {ports[0].node->rdev};
  const auto again = listPorts(request);
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].com, (std::vector<int>{1, 3}));
  EXPECT_EQ(again[0].usability, Usability::kOwnTerminal);
}

TEST(PortInventory, PermissionFollowsTheOneClassOfBitsTheKernelLooksAt) {
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    Credentials who;
    bool may;
  };
  const Case cases[] = {
      {1000, 20, 0600, {1000, {1000}}, true},
      {1000, 20, 0060, {1000, {1000, 20}}, false},  // the owner's bits decide for the owner
      {0, 20, 0660, {1000, {1000, 20}}, true},
      {0, 20, 0620, {1000, {1000, 20}}, false},  // write only, as a tty's group has
      {0, 20, 0660, {1000, {1000}}, false},
      {0, 20, 0666, {1000, {1000}}, true},
      {0, 0, 0000, {0, {0}}, true},  // root
  };
  for (const auto& c : cases) {
    DeviceId id;
    id.characterDevice = true;
    id.owner = c.owner;
    id.group = c.group;
    id.mode = S_IFCHR | c.mode;
    EXPECT_EQ(mayReadWrite(c.who, id), c.may) << std::oct << c.mode << " group " << c.group;
  }
}

// A buffer that cannot be had leaves no descriptor behind.
TEST(SmallFile, NoDescriptorIsLeftWhenTheBufferCannotBeHad) {
  const auto descriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  };
  const std::size_t before = descriptors();
  // More than any string may hold: the allocation throws.
  EXPECT_ANY_THROW(readSmallFile("/proc/self/stat", std::string().max_size() + 1));
  EXPECT_EQ(descriptors(), before);
  EXPECT_NE(readSmallFile("/proc/self/stat").find(") "), std::string::npos);
}

}  // namespace
}  // namespace inspection
