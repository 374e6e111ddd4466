// On Windows a port has its name alone (\\.\COM7, as the device table writes every COM
// name), and names are the same whatever their case: COM names hold no links to resolve.
#include <cctype>

#include "records/same_device.hpp"

namespace app {

DevicesLike::What DevicesLike::lookUp(const std::string& name) {
  What what;
  for (const char c : name)
    what.resolved += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return what;
}

}  // namespace app
