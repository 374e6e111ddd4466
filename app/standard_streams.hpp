#pragma once
// The program's descriptors 0, 1 and 2, and whether what it wrote on stdout and stderr got
// there.
//
//   secure()         opens /dev/null on each of 0, 1 and 2 that is closed, so that no file
//                    opened later (a wire log, a record, a port, a pipe) takes its number, and
//                    ignores SIGPIPE, so that a write to a pipe whose reader has gone fails with
//                    EPIPE instead of ending the program; nullopt when /dev/null cannot be
//                    opened (then nothing else may be opened either).
//   out(text)        the result, written and flushed at once; a failure is kept.
//   err(text)        the same for messages.
//   verdict(status)  at the end: stdout is closed; when the result could not be delivered
//                    (a write error, EPIPE, ENOSPC, or stdout closed at start while there was
//                    something to write) the status is 1 and stderr says why; when a message
//                    could not be delivered, a status of 0 becomes 1. Nothing may be written
//                    after it.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class StandardStreams {
 public:
  static std::optional<StandardStreams> secure();

  void out(std::string_view text) { write(out_, text); }
  void err(std::string_view text) { write(err_, text); }
  int verdict(int status);

 private:
  struct Stream {
    std::FILE* file;
    bool closedAtStart = false;
    bool wrote = false;  // something was to be written
    int error = 0;       // the first write's errno that failed
  };
  StandardStreams(bool outClosed, bool errClosed)
      : out_{stdout, outClosed}, err_{stderr, errClosed} {}

  static void write(Stream& stream, std::string_view text);
  static bool lost(const Stream& stream) {
    return stream.error != 0 || (stream.closedAtStart && stream.wrote);
  }

  Stream out_;
  Stream err_;
};

}  // namespace app
