#pragma once
// The emulated printer on a pseudo-terminal: the library opens slavePath() as its serial port.
//
//   PtyPrinter::open(config, options, error)
//                  makes the pty (posix_openpt, grantpt, unlockpt), sets the slave raw at
//                  9600 8N1 and keeps one slave descriptor open for the printer's lifetime, so
//                  the master never sees a hang-up while the library has the slave closed
//                  (between its close and its next open). nullptr on failure, with the reason in
//                  *error when given. Nothing is served until start() or pump().
//   slavePath()    the slave's path, e.g. /dev/pts/7.
//   server()       the LineServer on the master: start(), pump(tick), hangUp(), releaseLate(),
//                  withPrinter(f); see line_server.hpp.
// The destructor stops the serving thread, then closes the master and the slave descriptor.

#include <memory>
#include <string>

#include "emulator/fiscal_printer.hpp"
#include "emulator/line_server.hpp"
#include "runtime/unique_fd.hpp"

namespace emulator {

class PtyPrinter {
 public:
  static std::unique_ptr<PtyPrinter> open(Config config = {}, ServeOptions options = {},
                                          std::string* error = nullptr);

  const std::string& slavePath() const { return path_; }
  LineServer& server() { return server_; }

  PtyPrinter(runtime::UniqueFd master, runtime::UniqueFd slave, std::string path, Config config,
             ServeOptions options);

 private:
  runtime::UniqueFd slave_;  // declared first: closed after the server has stopped
  std::string path_;
  LineServer server_;
};

}  // namespace emulator
