#pragma once
// The audit record's file, opened once at start and checked as ssh's StrictModes checks its
// files: nobody but the user (and root) may be able to swap the file or a folder above it.
//
//   openRecordFile(path, makeFolders, error)
//       the file for reading and appending (made with mode 0600, or 0660 in a shared folder),
//       or an empty descriptor and `error` saying why ("PATH: why"). `makeFolders`: the missing
//       folders on the way are made with mode 0700 first. Refused:
//         - a link as the file itself (O_NOFOLLOW), or anything but a regular file;
//         - a folder on the way that is not the user's or root's, or that others may write
//           to without the sticky bit (as /tmp has);
//         - a folder that its group may write to, unless it is a shared folder: set-group-ID,
//           of a group the user belongs to (the way to share one record among a group);
//         - a file that is not the user's, unless it lies in a shared folder and belongs to
//           its group; a file that others may write to, or its group outside a shared folder.

#include <string>

#include "runtime/unique_fd.hpp"

namespace app {

runtime::UniqueFd openRecordFile(const std::string& path, bool makeFolders, std::string& error);

}  // namespace app
