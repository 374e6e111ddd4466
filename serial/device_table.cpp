/*
 * Keeps the device paths of COM numbers 1 to 4 and finds a tty by I/O address and IRQ from sysfs
 * attribute files. A failed look-up gives an empty string and a refused mapping gives false, with
 * the table unchanged.
 */
#include "serial/device_table.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "directory_names.hpp"
#include "port_names.hpp"

namespace serial {

namespace {

// The first number in a sysfs attribute file ("0x3F8\n", "4\n"), in any base strtol knows.
std::optional<long> readNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  char* end = nullptr;
  // Base 0 reads 0x3F8 as 1016 and 4 as 4, but a leading zero means octal; trailing characters
  // reject the whole word.
  const long value = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

DeviceTable::DeviceTable() : paths_(defaultComPaths()) {}

bool DeviceTable::map(int comNumber, std::string path) {
  if (comNumber < 1 || comNumber > 4) return false;
  paths_[static_cast<std::size_t>(comNumber - 1)] = systemDevicePath(std::move(path));
  return true;
}

const std::string& DeviceTable::path(int comNumber) const {
  // Static because a reference to it is returned and must outlive the call.
  static const std::string none;
  if (comNumber < 1 || comNumber > 4) return none;
  return paths_[static_cast<std::size_t>(comNumber - 1)];
}

void DeviceTable::setAddressRoots(std::string sysfsTtyDir, std::string devDir) {
  sysfsTtyDir_ = std::move(sysfsTtyDir);
  devDir_ = std::move(devDir);
}

std::string DeviceTable::findByAddress(std::uint16_t baseAddress, int irq) const {
  if (baseAddress == 0) return {};
  const std::filesystem::path root(sysfsTtyDir_);
  // Sorted: the lowest name wins when two entries match.
  for (const auto& name : directoryNames(sysfsTtyDir_)) {
    const auto port = readNumber(root / name / "port");
    const auto line = readNumber(root / name / "irq");
    // An entry where either file is missing or unreadable as a number is passed over.
    if (port && line && *port == baseAddress && *line == irq) {
      return (std::filesystem::path(devDir_) / name).string();
    }
  }
  return {};
}

}  // namespace serial
