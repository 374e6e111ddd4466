// The record's files on Windows, through the handle behind the C runtime's descriptor. Every
// read and write names its offset (OVERLAPPED), so no file position is shared; appenders
// take turns under LockFileEx and write at the end they see, which is the end while they
// hold the lock.
#include <io.h>
#include <windows.h>

#include "config/wide_text_windows.hpp"
#include "records/record_io.hpp"

namespace app::record_io {

namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

OVERLAPPED at(long long offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFULL);
  where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  return where;
}

std::optional<FileFacts> factsOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  FileFacts facts;
  facts.device = static_cast<long long>(info.dwVolumeSerialNumber);
  facts.file = static_cast<long long>((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                                      info.nFileIndexLow);
  facts.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                      info.nFileSizeLow);
  return facts;
}

// The turn is one byte far past any record's end. Windows' locks are mandatory: a lock on the
// file's data would fail other programs' reads of it while a line goes in (Wine does not
// enforce that, Windows does); a byte nobody reads or writes leaves reads alone, as flock does.
OVERLAPPED turnByte() {
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  return where;
}

}  // namespace

std::optional<FileFacts> factsOf(int fd) {
  return factsOfHandle(handleOf(fd));
}

std::optional<FileFacts> factsAt(const std::string& path) {
  const std::wstring name = windows::wide(path);
  if (name.empty()) return std::nullopt;
  // The name itself (a link or junction there is not followed); no data access, so a file
  // that others hold open is still looked at.
  HANDLE h = CreateFileW(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto facts = factsOfHandle(h);
  CloseHandle(h);
  return facts;
}

long long readAt(int fd, char* into, std::size_t size, off_t offset) {
  OVERLAPPED where = at(offset);
  DWORD got = 0;
  const auto want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
  if (ReadFile(handleOf(fd), into, want, &got, &where)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool lockFile(int fd) {
  OVERLAPPED where = turnByte();
  return LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != 0;
}

void unlockFile(int fd) {
  OVERLAPPED where = turnByte();
  UnlockFileEx(handleOf(fd), 0, 1, 0, &where);
}

long long appendAtEnd(int fd, const std::string& text, off_t& end, std::string& error) {
  const auto facts = factsOf(fd);
  if (!facts) {
    error = windows::systemWords(GetLastError());
    return -1;
  }
  OVERLAPPED where = at(facts->size);
  DWORD put = 0;
  if (!WriteFile(handleOf(fd), text.data(), static_cast<DWORD>(text.size()), &put, &where)) {
    error = windows::systemWords(GetLastError());
    return -1;
  }
  end = static_cast<off_t>(facts->size + static_cast<long long>(put));
  return put;
}

bool cutTo(int fd, off_t size) {
  HANDLE h = handleOf(fd);
  LARGE_INTEGER to{};
  to.QuadPart = size;
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

bool sync(int fd, std::string& error) {
  if (FlushFileBuffers(handleOf(fd))) return true;
  error = windows::systemWords(GetLastError());
  return false;
}

bool replaceAll(int fd, const std::string& text) {
  if (!cutTo(fd, 0)) return false;
  OVERLAPPED where = at(0);
  DWORD put = 0;
  return WriteFile(handleOf(fd), text.data(), static_cast<DWORD>(text.size()), &put, &where) &&
         put == text.size();
}

}  // namespace app::record_io
