#pragma once
// Which device a record's line is about, whatever name reached it: a change made through
// /dev/serial/by-id/... and a read through /dev/ttyUSB0 are on one printer.
//
//   DevicesLike(path)
//       the device at `path` ("" when the port has none: lines are then matched by the COM
//       number, see records/record_scan.hpp).
//   sameAs(named)
//       whether the name a line gives is that device: the same name, the same resolved path,
//       or the same device number. Each name is looked up once (names that are gone, or never
//       were, match by their text alone).

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace app {

class DevicesLike {
 public:
  explicit DevicesLike(std::string path);

  const std::string& path() const { return path_; }
  bool sameAs(const std::string& named);

 private:
  struct What {
    std::string resolved;         // "" when the name does not resolve
    std::optional<dev_t> number;  // a device's number
  };
  static What lookUp(const std::string& name);

  std::string path_;
  What what_;
  std::map<std::string, bool> known_;
};

}  // namespace app
