/*
 * Opens a pseudo-terminal pair, makes its slave side raw and hands the master to a line server
 * that plays the printer. The object keeps the slave open itself, since on Linux a master whose
 * last slave has closed reads as hung up.
 */
#include "emulator/pty_printer.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "raw_line.hpp"

namespace emulator {

namespace {

// Reads errno, so it must run straight after the failed call, before a descriptor is closed.
std::string failure(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// slave_ has to be initialised before server_, which borrows its descriptor; the parameter is
// empty after the move.
PtyPrinter::PtyPrinter(runtime::UniqueFd master, runtime::UniqueFd slave, std::string path,
                       Config config, ServeOptions options)
    : slave_(std::move(slave)),
      path_(std::move(path)),
      server_(std::move(master), FiscalPrinter(std::move(config)), options, slave_.get()) {}

std::unique_ptr<PtyPrinter> PtyPrinter::open(Config config, ServeOptions options,
                                             std::string* error) {
  std::string reason;
  runtime::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master) {
    reason = failure("posix_openpt");
  } else if (::grantpt(master.get()) != 0) {
    // The slave cannot be opened until grantpt and unlockpt have both succeeded, hence the order
    // of this chain.
    reason = failure("grantpt");
  } else if (::unlockpt(master.get()) != 0) {
    reason = failure("unlockpt");
  } else {
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
      reason = failure("ptsname_r");
    } else {
      runtime::UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      termios tio{};
      if (!slave) {
        reason = failure("open slave");
      } else if (::tcgetattr(slave.get(), &tio) != 0) {
        reason = failure("tcgetattr");
      } else {
        // Without raw mode the terminal layer would echo and translate the printer's bytes.
        tio = rawLine(tio);
        if (::tcsetattr(slave.get(), TCSANOW, &tio) != 0) {
          reason = failure("tcsetattr");
        } else {
          return std::make_unique<PtyPrinter>(std::move(master), std::move(slave), name,
                                              std::move(config), options);
        }
      }
    }
  }
  if (error != nullptr) *error = reason;
  return nullptr;
}

}  // namespace emulator
