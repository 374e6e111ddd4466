#pragma once
// Bytes from the system's random source (one implementation a system).
//
//   randomBytes(bytes, size)
//       fills all `size` bytes; nullopt, or why it could not (then nothing is to be used).

#include <cstddef>
#include <optional>
#include <string>

namespace app {

std::optional<std::string> randomBytes(unsigned char* bytes, std::size_t size);

}  // namespace app
