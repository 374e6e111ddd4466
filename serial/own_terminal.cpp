/*
 * Gathers the device numbers of the terminal this process runs on, from its stat entry and from
 * descriptors 0 to 2, and looks a candidate up among them. Nothing is cached, so a redirected
 * stream or a lost controlling terminal shows in the next call. Duplicates in the list do no harm,
 * since it is merely searched.
 */
#include "serial/own_terminal.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace serial {

namespace {

// The kernel's own encoding of a device number, as TIOCGDEV and /proc/self/stat give it.
dev_t decodeKernelDevice(unsigned int encoded) {
  // The minor is split around the major: 0x8803 gives 136:3, while 0x108800 gives 136:256, its
  // upper minor bits coming from bit 20 upwards.
  const unsigned int maj = (encoded >> 8) & 0xFFFU;
  const unsigned int min = (encoded & 0xFFU) | ((encoded >> 12) & 0xFFF00U);
  return ::makedev(maj, min);
}

// The controlling terminal: field 7 of /proc/self/stat, counted after the command name's
// closing parenthesis (the name itself may hold spaces and parentheses).
std::optional<dev_t> controllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string text;
  std::getline(in, text);
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, tty = 0;
  if (!(fields >> state >> parent >> group >> session >> tty) || tty == 0) return std::nullopt;
  return decodeKernelDevice(static_cast<unsigned int>(tty));
}

const dev_t kDevTty = ::makedev(5, 0);

}  // namespace

std::optional<dev_t> terminalDevice(int fd) {
  if (!::isatty(fd)) return std::nullopt;
  unsigned int encoded = 0;
  if (::ioctl(fd, TIOCGDEV, &encoded) == 0) return decodeKernelDevice(encoded);
  // Without the ioctl the node's own number has to do, which for an alias is the alias itself.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) return info.st_rdev;
  return std::nullopt;
}

std::vector<dev_t> ownTerminalDevices() {
  std::vector<dev_t> devices;
  if (const auto controlling = controllingTerminal()) devices.push_back(*controlling);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (const auto device = terminalDevice(fd)) devices.push_back(*device);
  }
  return devices;
}

bool isOwnTerminal(dev_t device) {
  // The list normally holds the terminal behind the alias, so 5:0 needs its own test.
  if (device == kDevTty) return controllingTerminal().has_value();
  const std::vector<dev_t> own = ownTerminalDevices();
  return std::find(own.begin(), own.end(), device) != own.end();
}

}  // namespace serial
