#include "default_ports.hpp"

namespace serial {

// The device namespace's names, which every COM number has (COM10 and above have no other).
std::array<std::string, 4> defaultComPaths() {
  return {R"(\\.\COM1)", R"(\\.\COM2)", R"(\\.\COM3)", R"(\\.\COM4)"};
}

}  // namespace serial
