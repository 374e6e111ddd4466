#include "tests/support/fake_system.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

FakeSystem::FakeSystem() {
  std::string pattern = (fs::temp_directory_path() / "taksor-fake-root-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  dir("sys/class/tty");
  dir("dev");
  dir("proc");
  dir("var/lock");
  dir("run/lock");
  file("proc/locks");
}

FakeSystem::~FakeSystem() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void FakeSystem::dir(const std::string& relative) {
  fs::create_directories(path(relative));
}

void FakeSystem::file(const std::string& relative, const std::string& content, unsigned mode) {
  const fs::path where = path(relative);
  fs::create_directories(where.parent_path());
  std::ofstream(where, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(where, static_cast<fs::perms>(mode));
}

void FakeSystem::link(const std::string& relative, const std::string& target) {
  const fs::path where = path(relative);
  fs::create_directories(where.parent_path());
  std::error_code ignored;
  fs::remove(where, ignored);
  fs::create_symlink(target, where);
}

void FakeSystem::tty(const std::string& name, const std::string& deviceDir, unsigned mode) {
  dir("sys/class/tty/" + name);
  if (!deviceDir.empty()) {
    dir("sys/" + deviceDir);
    link("sys/class/tty/" + name + "/device", path("sys/" + deviceDir));
  }
  file("dev/" + name, "", mode);
}

void FakeSystem::process(int pid, const std::string& command, int fd, const std::string& target) {
  const std::string base = "proc/" + std::to_string(pid);
  file(base + "/comm", command + "\n", 0444);
  dir(base + "/fd");
  if (fd >= 0) link(base + "/fd/" + std::to_string(fd), target);
}

void FakeSystem::flockBy(int pid, const std::string& relative) {
  const std::string where = relative.starts_with("/") ? relative : path(relative);
  struct stat info {};
  if (::stat(where.c_str(), &info) != 0) throw std::runtime_error("no " + where);
  char line[160];
  std::snprintf(line, sizeof line, "%zu: FLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n",
                locks_.size() + 1, pid, major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  locks_ += line;
  file("proc/locks", locks_, 0444);
}

// The till PC:
//   ttyS0    a UART (type 4) behind the serial core's port devices, driver "serial"; a live
//            UUCP lock of minicom (pid 6161) makes it busy.
//   ttyS1    type 0: no UART behind it, not a port.
//   ttyS2    a UART whose node is 0600 root: no permission for anyone else.
//   ttyAMA0  driver uart-pl011; another taksor (pid 5151) holds an flock on it.
//   ttyUSB0  an FTDI adapter 0403:6001 "FT232R USB UART", serial A1B2C3, with by-id and
//            by-path links; a stale UUCP lock (pid 7777, gone) does not count.
//   ttyACM0  cdc_acm 2341:0043, whose product text holds an escape sequence and a byte that is
//            not UTF-8; the sales program (pid 4242) has it open.
//   tty1, console, ptmx  not serial ports.
// Device nodes are root's, group root; processes 4242 and 5151 hold nothing else.
void FakeSystem::shop(FakeSystem& system) {
  FakeSystem& s = system;
  s.file("sys/class/tty/ttyS0/type", "4\n", 0444);
  s.tty("ttyS0", "devices/pnp0/00:01/00:01:0/00:01:0.0");
  s.link("sys/devices/pnp0/00:01/00:01:0/00:01:0.0/driver",
         "../../../../../bus/serial-base/drivers/port");
  s.link("sys/devices/pnp0/00:01/00:01:0/driver", "../../../../bus/serial-base/drivers/ctrl");
  s.link("sys/devices/pnp0/00:01/driver", "../../../bus/pnp/drivers/serial");
  s.file("run/lock/LCK..ttyS0", "      6161\n", 0644);
  s.process(6161, "minicom");

  s.file("sys/class/tty/ttyS1/type", "0\n", 0444);
  s.tty("ttyS1", "devices/platform/serial8250/serial8250:0/serial8250:0.1");

  s.file("sys/class/tty/ttyS2/type", "4\n", 0444);
  s.tty("ttyS2", "devices/pnp0/00:02", 0600);
  s.link("sys/devices/pnp0/00:02/driver", "../../../bus/pnp/drivers/serial");

  s.tty("ttyAMA0", "devices/platform/fe201000.serial");
  s.link("sys/devices/platform/fe201000.serial/driver", "../../../bus/amba/drivers/uart-pl011");
  s.process(5151, "taksor");
  s.flockBy(5151, "dev/ttyAMA0");

  const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  s.tty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
  s.link("sys/" + usb + "/1-2:1.0/ttyUSB0/driver",
         "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
  s.file("sys/" + usb + "/idVendor", "0403\n", 0444);
  s.file("sys/" + usb + "/idProduct", "6001\n", 0444);
  s.file("sys/" + usb + "/manufacturer", "FTDI\n", 0444);
  s.file("sys/" + usb + "/product", "FT232R USB UART\n", 0444);
  s.file("sys/" + usb + "/serial", "A1B2C3\n", 0444);
  s.link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "../../ttyUSB0");
  s.link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB0");
  s.file("var/lock/LCK..ttyUSB0", "      7777\n", 0644);

  const std::string acm = "devices/pci0000:00/0000:00:14.0/usb1/1-3";
  s.tty("ttyACM0", acm + "/1-3:1.0");
  s.link("sys/" + acm + "/1-3:1.0/driver", "../../../../../../bus/usb/drivers/cdc_acm");
  s.file("sys/" + acm + "/idVendor", "2341\n", 0444);
  s.file("sys/" + acm + "/idProduct", "0043\n", 0444);
  s.file("sys/" + acm + "/product", "Uno\x1b[2J\xff\n", 0444);
  s.link("dev/serial/by-id/usb-Arduino_Uno_75830-if00", "../../ttyACM0");
  s.process(4242, "kasa-pos", 7, s.path("dev/ttyACM0"));

  s.dir("sys/class/tty/tty1");
  s.file("dev/tty1");
  s.dir("sys/class/tty/console");
  s.dir("sys/class/tty/ptmx");
}

}  // namespace test_support
