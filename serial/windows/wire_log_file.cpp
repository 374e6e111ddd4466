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
  const std::wstring wide = windows::widePath(path);
  HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                          : CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = wide.empty() ? ENOENT : windows::errnoOf(GetLastError());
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
