/*
 * Opens a Windows COM port for overlapped I/O, remembers its settings and puts them back on close.
 * The object owns the port handle and one event each for reading and writing. Opening builds all
 * three in locals and stores them only once they all exist, so a failed open leaves the object
 * closed.
 */
#include <cerrno>
#include <utility>

#include "port_device.hpp"
#include "windows_text.hpp"

namespace serial {

ComHandle::ComHandle(ComHandle&& other) noexcept {
  swap(other);
}

ComHandle& ComHandle::operator=(ComHandle&& other) noexcept {
  if (this != &other) {
    // Closed first, so the swap hands `other` an emptied object and not our open port.
    close();
    swap(other);
  }
  return *this;
}

// Pending overlapped I/O refers to its OVERLAPPED by address, so nothing may be under way on
// either object here.
void ComHandle::swap(ComHandle& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(original_, other.original_);
  std::swap(read_, other.read_);
  std::swap(write_, other.write_);
}

OpenFailure ComHandle::open(const std::string& path, const OpenChecks* checks) {
  close();
  OpenFailure failure;
  failure.device = path;
  if (checks != nullptr) {
    // Overwrites the whole record, so the device name has to be set again.
    failure = checks->beforeOpen(path);
    failure.device = path;
    if (failure.errorNumber != 0) return failure;
  }
  const std::wstring wide = windows::wide(path);
  if (wide.empty()) {
    failure.errorNumber = ENOENT;
    return failure;
  }
  // No sharing: a port is one program's at a time.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failure.errorNumber = windows::errnoOf(GetLastError());
    return failure;
  }
  DCB original{};
  original.DCBlength = sizeof original;
  // Fails on a handle that is no communications device, hence ENOTTY, as for a POSIX file that is
  // no tty.
  if (!GetCommState(h, &original)) {
    CloseHandle(h);
    failure.errorNumber = ENOTTY;
    return failure;
  }
  // Manual-reset events, as overlapped I/O wants them.
  HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (readEvent == nullptr || writeEvent == nullptr) {
    // Read before the CloseHandle calls, which could change the last error.
    failure.errorNumber = windows::errnoOf(GetLastError());
    if (readEvent != nullptr) CloseHandle(readEvent);
    if (writeEvent != nullptr) CloseHandle(writeEvent);
    CloseHandle(h);
    return failure;
  }
  handle_ = h;
  original_ = original;
  read_ = OVERLAPPED{};
  read_.hEvent = readEvent;
  write_ = OVERLAPPED{};
  write_.hEvent = writeEvent;
  failure.errorNumber = 0;
  return failure;
}

void ComHandle::close() noexcept {
  if (handle_ != INVALID_HANDLE_VALUE) {
    // Nothing of ours may still be under way when the handle goes.
    CancelIo(handle_);
    // Drops unsent output, so a caller that wants it sent must wait beforehand, as comClose does.
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    SetCommState(handle_, &original_);
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  for (OVERLAPPED* o : {&read_, &write_}) {
    if (o->hEvent != nullptr) CloseHandle(o->hEvent);
    *o = OVERLAPPED{};
  }
}

}  // namespace serial
