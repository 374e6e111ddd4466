// vm-lines: the serial module on a real driver with every modem-line option on (hold RTS and
// DTR, wait for CTS and DSR before each byte), against the emulated printer on the host.
//
//   vm-lines DEVICE                  COM1 is DEVICE
//   vm-lines --at BASE IRQ DEVICE    the port found by I/O address and IRQ; it must be DEVICE
//
// Opens the port, reads the lines on the module's own descriptor (TIOCMGET), sends the status
// query and reads the status byte, closes. One line on stdout: the lines that were on and the
// status byte. Exit status 0 when the open succeeded, DTR and RTS were on, and the byte came;
// 1 with the reason on stderr otherwise.

#include <dirent.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/tick_clock.hpp"
#include "serial/device_table.hpp"
#include "serial/line_setup.hpp"
#include "serial/serial_calls.hpp"
#include "system_inspection/system_open_checks.hpp"

namespace {

constexpr int kAllLineOptions =
    serial::kWaitCts | serial::kWaitDsr | serial::kHoldRts | serial::kHoldDtr;

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// The descriptor of this process that is open on `device`: the module keeps its own.
int descriptorOf(const std::string& device) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (device == target) {
      found = std::atoi(entry->d_name);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string lineNames(int bits) {
  std::string names;
  const struct {
    int bit;
    const char* name;
  } lines[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"}, {TIOCM_CTS, "CTS"},
               {TIOCM_DSR, "DSR"}, {TIOCM_CD, "CD"},   {TIOCM_RI, "RI"}};
  for (const auto& line : lines) {
    if (bits & line.bit) names += std::string(names.empty() ? "" : " ") + line.name;
  }
  return names.empty() ? "none" : names;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "vm-lines: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool byAddress = argc == 5 && std::strcmp(argv[1], "--at") == 0;
  if (!byAddress && argc != 2) {
    std::fprintf(stderr, "usage: vm-lines DEVICE | vm-lines --at BASE IRQ DEVICE\n");
    return 2;
  }
  const std::string device = resolved(argv[argc - 1]);

  runtime::RealTickClock clock;
  serial::DeviceTable devices;
  devices.map(1, argv[argc - 1]);
  devices.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>());
  serial::SerialModule module(clock, devices);

  int opened = 0;
  if (byAddress) {
    const int base = static_cast<int>(std::strtol(argv[2], nullptr, 0));
    const int irq = std::atoi(argv[3]);
    opened = module.CPOPEN({0, 9600, 0, 8, 1, kAllLineOptions, irq, base});
  } else {
    opened = module.CPOPEN({1, 9600, 0, 8, 1, kAllLineOptions});
  }
  if (opened != 0) {
    return fail("CPOPEN gave " + std::to_string(opened) + " (errno " +
                std::to_string(module.lastOpenFailure().errorNumber) + ", " +
                module.lastOpenFailure().device + ")");
  }
  const int fd = descriptorOf(device);
  if (fd < 0) return fail("the module holds no descriptor on " + device);
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0) return fail("TIOCMGET failed on the real driver");

  module.CPSETTOUT({2000});
  if (const int sent = module.CPWRITESTR({std::string(1, '\x05')}); sent != 0) {
    return fail("CPWRITESTR gave " + std::to_string(sent) + " with lines " + lineNames(bits));
  }
  runtime::Value status;
  if (const int got = module.CPREADSTR({runtime::Arg::byRef(status), 1}); got != 0) {
    return fail("CPREADSTR gave " + std::to_string(got) + ": no status byte");
  }
  const int byte =
      status.isText() && !status.text().empty() ? static_cast<unsigned char>(status.text()[0]) : 0;
  module.CPCLOSE();

  std::printf("lines: %s; status byte 0x%02X\n", lineNames(bits).c_str(), byte);
  if ((bits & (TIOCM_DTR | TIOCM_RTS)) != (TIOCM_DTR | TIOCM_RTS)) {
    return fail("DTR and RTS were not both on while the port was held");
  }
  return 0;
}
