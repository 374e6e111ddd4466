/*
 * Writes and flushes each text at once and remembers the first failure per stream, which the final
 * verdict folds into the exit status.
 */
#include "standard_streams.hpp"

#include <cerrno>
#include <cstring>

namespace app {

void StandardStreams::write(Stream& stream, std::string_view text) {
  if (text.empty()) return;
  stream.wrote = true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream.file) == text.size() &&
      std::fflush(stream.file) == 0)
    return;
  // Later failures do not replace the first; EIO stands in when errno was left at zero.
  if (stream.error == 0) stream.error = errno != 0 ? errno : EIO;
}

int StandardStreams::verdict(int status) {
  // A file system may report a failed write only when the file is closed.
  errno = 0;
  // A failed close counts only if there was output to lose.
  if (std::fclose(out_.file) != 0 && out_.error == 0 && out_.wrote)
    out_.error = errno != 0 ? errno : EIO;
  if (lost(out_)) {
    const std::string why = out_.error != 0 ? std::strerror(out_.error) : "it was closed";
    write(err_, "taksor: the result could not be written to standard output: " + why + "\n");
    status = 1;
  }
  if (lost(err_) && status == 0) status = 1;
  return status;
}

}  // namespace app
