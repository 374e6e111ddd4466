// The configuration files on Windows. Checked: only a file on a disk is read (a folder or a
// device name such as \\.\COM1 is refused before it is opened), at most 1 MiB. Not checked:
// who owns the file and its folders, nor who may write to them: the user's file under
// %APPDATA% is in the profile, which its access list keeps to the user; the machine's under
// %PROGRAMDATA% is as safe as the installer makes the taksor folder's access list.
#include <windows.h>

#include <cerrno>

#include "config/config_file.hpp"
#include "config/config_read.hpp"
#include "config/wide_text_windows.hpp"
#include "config/windows_folders.hpp"
#include "runtime/unique_handle.hpp"

namespace app {

namespace {

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

}  // namespace

ReadFailure readWhole(const std::string& path, std::string& text) {
  const std::wstring name = windows::wide(path);
  if (name.empty()) return {ENOENT, false, nullptr};
  if (name.starts_with(L"\\\\.\\") || name.starts_with(L"\\\\?\\GLOBALROOT"))
    return {EINVAL, false, "a character device"};
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {errnoOf(GetLastError()), false, nullptr};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {EINVAL, false, "a directory"};
  const runtime::UniqueHandle file(CreateFileW(
      name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {errnoOf(GetLastError()), false, nullptr};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return {EINVAL, false, "a character device"};
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
      return {errnoOf(GetLastError()), false, nullptr};
    if (n == 0) return {};
    text.append(buffer, n);
    if (text.size() > kMaxFileBytes) return {EFBIG, false, nullptr};
  }
}

// "~" in a configuration is the user's profile folder.
std::string homeFolder(const EnvironmentLookup& env) {
  return knownFolder(env, "USERPROFILE").value_or(std::string());
}

const char* const kPathSeparators = "/\\";

}  // namespace app
