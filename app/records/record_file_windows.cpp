// The audit record's file on Windows. Checked: the file itself is no link or junction (opened
// as itself, FILE_FLAG_OPEN_REPARSE_POINT, and refused when it is a reparse point) and is a
// file on a disk. Not checked: who owns the folders and who may write to them. The default
// place under %LOCALAPPDATA% is in the user's profile, which the profile's own access list
// keeps to the user (and the system's administrators); a record named with --audit elsewhere
// is as safe as that folder's access list makes it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "config/wide_text_windows.hpp"
#include "records/record_file.hpp"
#include "runtime/unique_handle.hpp"

namespace app {

namespace {

std::string why(const std::string& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return path + ": " + std::strerror(ENOENT);
  return path + ": " + windows::systemWords(error);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The folders on the way to `path`, made where missing; 0, or the system's error.
DWORD makeParents(const std::wstring& path) {
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (!isSeparator(path[at])) continue;
    const std::wstring folder = path.substr(0, at);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) continue;  // C:, a share, a folder that is there
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return GetLastError();
  }
  return 0;
}

}  // namespace

runtime::UniqueFd openRecordFile(const std::string& path, bool makeFolders, std::string& error) {
  const std::wstring name = windows::wide(path);
  const std::size_t last = name.find_last_of(L"\\/");
  const std::wstring leaf = last == std::wstring::npos ? name : name.substr(last + 1);
  if (name.empty() || leaf.empty() || leaf == L"." || leaf == L"..") {
    error = path + ": not a file name";
    return {};
  }
  if (makeFolders) {
    if (const DWORD failure = makeParents(name); failure != 0) {
      error = why(path, failure);
      return {};
    }
  }
  runtime::UniqueHandle h(
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    const DWORD failure = GetLastError();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? path + ": not a regular file"
                : why(path, failure);
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) {
    error = why(path, GetLastError());
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = path + ": a symbolic link, not the record itself";
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      GetFileType(h.get()) != FILE_TYPE_DISK) {
    error = path + ": not a regular file";
    return {};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    error = path + ": " + std::strerror(EMFILE);
    return {};
  }
  h.release();  // the descriptor owns it now
  return runtime::UniqueFd(fd);
}

}  // namespace app
