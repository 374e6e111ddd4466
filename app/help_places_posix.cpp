/*
 * Defines the --help texts for POSIX device names and paths, with their line breaks built in.
 */
#include "help_places.hpp"

namespace app::help {

// A const pointer has internal linkage unless first declared extern, so other sources can link to
// these only because the header is included.
const char* const kComOption =
    "COM N (1 to 4) is the tty DEVICE, e.g. /dev/ttyUSB0;\n"
    "repeatable (default: COM1..COM4 are /dev/ttyS0..ttyS3)";
const char* const kConfigOption =
    "read FILE after /etc/taksor.conf and the user's\n"
    "~/.config/taksor/taksor.conf; the command line still\n"
    "wins (default: none)";
const char* const kAuditOption =
    "append the audit record of every rate change to FILE\n"
    "(default: the configuration's audit, else\n"
    "$XDG_STATE_HOME/taksor/audit.jsonl, that is\n"
    "~/.local/state/taksor/audit.jsonl)";

}  // namespace app::help
