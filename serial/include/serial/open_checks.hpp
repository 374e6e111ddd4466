#pragma once
// What the machine says about a device around the port's open, so that the port refuses what
// belongs to someone else (the console, a session's terminal, a port another program holds).
// The port knows none of it: the system's inspection answers, and a port given no checks opens
// whatever the system lets it open.
//
//   beforeOpen(path)      asked before anything is opened (an open raises a real line's modem
//                         lines): errorNumber 0 when the port may open it, else the refusal.
//   afterOpen(path, fd)   asked once the port holds the descriptor, before anything is changed
//                         or sent: the device the kernel opened, which a link or /dev/console
//                         can hide, looked at through `fd` only. errorNumber 0, or the refusal.
//   lockHolder(path)      who holds the lock the port could not take, when that can be told.

#include <optional>
#include <string>

#include "serial/open_failure.hpp"

namespace serial {

class OpenChecks {
 public:
  virtual ~OpenChecks() = default;
  virtual OpenFailure beforeOpen(const std::string& path) const = 0;
  virtual OpenFailure afterOpen(const std::string& path, int fd) const = 0;
  virtual std::optional<Holder> lockHolder(const std::string& path) const = 0;
};

}  // namespace serial
