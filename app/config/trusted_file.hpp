#pragma once
// Whether a configuration file may be believed, as the audit record's file is checked: what it
// says chooses the ports, the wire log and the record, so nobody but the user (and root) may
// have been able to write it or to swap it or a folder above it.
//
//   trustProblem(path, file)  "" when `file` (the opened file's fstat) and every folder from /
//                     down to it, and down to the folder `path` names it in when that is a
//                     link, pass; else why not ("PATH: why"):
//                       - the file not the user's nor root's, or its group or others may write
//                         to it (its group may, in a shared folder of that group);
//                       - a folder not the user's nor root's, or that others may write to
//                         without the sticky bit (as /tmp has), or its group, unless it is a
//                         shared folder: set-group-ID, of a group the user belongs to.

#include <sys/stat.h>

#include <string>

namespace app {

std::string trustProblem(const std::string& path, const struct stat& file);

}  // namespace app
