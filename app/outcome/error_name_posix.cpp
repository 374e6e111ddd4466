/*
 * Asks glibc for the symbol; an unknown number gives nullptr.
 */
#include <cstring>

#include "outcome/error_name.hpp"

namespace app {

const char* errorName(int error) {
  return ::strerrorname_np(error);
}

}  // namespace app
