#include "port_names.hpp"

#include <cctype>

namespace serial {

// The device namespace's names, which every COM number has (COM10 and above have no other).
std::array<std::string, 4> defaultComPaths() {
  return {R"(\\.\COM1)", R"(\\.\COM2)", R"(\\.\COM3)", R"(\\.\COM4)"};
}

std::string systemDevicePath(std::string given) {
  const auto upper = [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  };
  if (given.size() < 4 || upper(given[0]) != 'C' || upper(given[1]) != 'O' ||
      upper(given[2]) != 'M' || given[3] == '0') {
    return given;
  }
  for (std::size_t i = 3; i < given.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(given[i]))) return given;
  }
  return R"(\\.\COM)" + given.substr(3);
}

}  // namespace serial
