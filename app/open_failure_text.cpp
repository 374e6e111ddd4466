/*
 * Turns the error number of a failed open into a Polish reason for the operator. Only a permission
 * error looks up the device's owning group, and without a group name the text stays general.
 */
#include "app/open_failure_text.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace app {

namespace {

// The name of the group that owns `path`, or "" when it cannot be told.
std::string owningGroup(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
  group entry{};
  group* found = nullptr;
  // ERANGE means the buffer is too small, so it doubles; starting from 4096, the last size tried
  // is 2 MiB.
  while (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    if (buffer.size() > (1U << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  // The name lies in the local buffer, so it is copied out; an unknown group leaves found null.
  return found != nullptr ? std::string(found->gr_name) : std::string();
}

}  // namespace

std::string openFailureText(const serial::OpenFailure& failure) {
  switch (failure.errorNumber) {
    case 0:
      return {};
    case ENOENT:
    case ENODEV:
    case ENOTTY:
    case ENXIO:
      return "nie ma takiego portu";
    case EBUSY:
    case EWOULDBLOCK:
      return "port zajety przez inny program";
    case EACCES:
    case EPERM: {
      const std::string group = owningGroup(failure.device);
      if (group.empty()) return "brak uprawnien do portu";
      return "brak uprawnien, dodaj uzytkownika do grupy " + group;
    }
    default:
      return "nie mozna otworzyc portu (blad systemu " + std::to_string(failure.errorNumber) + ")";
  }
}

}  // namespace app
