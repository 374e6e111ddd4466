#pragma once
// The program's first steps, alike on every system: the answers given without touching a port,
// the configuration under the command line, and what is said of the wire log's file.

#include <optional>
#include <string>

#include "command_line.hpp"
#include "standard_streams.hpp"

namespace app {

// --help, --version and a command line in error are answered at once: their exit status.
// Nothing for the jobs.
std::optional<int> answerAtOnce(const CommandLine& line, StandardStreams& streams);

// The configuration files under the command line: a device the command line leaves to its
// default comes from them, except COM1 when `demoHasCom1` (the demo's printer is there). False
// after a bad line or an unreadable file, reported on stderr.
bool configure(CommandLine& line, StandardStreams& streams, bool demoHasCom1);

// The line on stderr when the wire log cannot be opened (`error`: the errno).
std::string wireLogOpenFailure(const std::string& path, int error);
// The line on stderr when writing the wire log failed (`error`: the errno).
std::string wireLogIncomplete(const std::string& path, int error);

}  // namespace app
