#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <string>

#include "records/random_bytes.hpp"

namespace app {

// The system's preferred generator, asked for everything at once; it fills the whole buffer
// or fails as a whole.
std::optional<std::string> randomBytes(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t left = size - got;
    const auto chunk = static_cast<ULONG>(left > 0x10000000 ? 0x10000000 : left);
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes + got, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "no random bytes: BCryptGenRandom status 0x%08lX",
                    static_cast<unsigned long>(status));
      return std::string(text);
    }
    got += chunk;
  }
  return std::nullopt;
}

}  // namespace app
