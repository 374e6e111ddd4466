// The wire log's file on Windows: a handle with append access alone, so that every line is
// one write at the end of the file whoever else appends (as O_APPEND is on POSIX), handed to
// the C runtime as a binary descriptor (no CR put before the line feeds).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "serial/wire_log.hpp"
#include "windows_text.hpp"
#include "wire_log_file.hpp"

namespace serial {

std::unique_ptr<WireLog> WireLog::open(const std::string& path, std::string program, int& error,
                                       Now now, int pid) {
  const std::wstring wide = windows::wide(path);
  // The link itself is opened, not what it leads to, and refused: a link (or junction) in the
  // log's place would choose the file that is appended to, as O_NOFOLLOW keeps it on POSIX.
  HANDLE h =
      wide.empty()
          ? INVALID_HANDLE_VALUE
          : CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = wide.empty() ? ENOENT : windows::errnoOf(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ELOOP;
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = EMFILE;
    CloseHandle(h);
    return nullptr;
  }
  error = 0;
  return std::make_unique<WireLog>(runtime::UniqueFd(fd), std::move(program), std::move(now), pid);
}

// A line is a few hundred bytes: far below what one write takes.
long appendToFile(int fd, const char* bytes, std::size_t count, int& error) {
  const int n = ::_write(fd, bytes, static_cast<unsigned>(count));
  error = n < 0 ? errno : 0;
  return n;
}

}  // namespace serial
