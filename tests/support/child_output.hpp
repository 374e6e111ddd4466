#pragma once
// A child process run to its end: both of its output pipes read until they close, under a
// deadline after which the child is killed.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace test_support {

// Reads the pipes `out` and `err` into `output` and `errors` until both reach end of file,
// killing `pid` (SIGKILL) when `deadline` passes first; closes both pipes and reaps `pid`.
// Its exit status, 128 + the signal that ended it, or -1.
int collectToEnd(pid_t pid, int out, int err, std::chrono::milliseconds deadline,
                 std::string& output, std::string& errors);

}  // namespace test_support
