// This fsync and fdatasync stand in front of the C library's (the program's code reaches them
// through the linker) and note each call while a recorder is on.
#include "sync_recorder.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

bool recording = false;
std::vector<app::test::Sync> seen;

void note(int fd) {
  if (!recording) return;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  struct stat info {};
  ::fstat(fd, &info);
  seen.push_back({length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "?",
                  static_cast<std::size_t>(info.st_size)});
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace app::test {

SyncRecorder::SyncRecorder() {
  seen.clear();
  recording = true;
}

SyncRecorder::~SyncRecorder() {
  recording = false;
  seen.clear();
}

std::vector<Sync> SyncRecorder::take() {
  return std::exchange(seen, {});
}

}  // namespace app::test

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  note(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  note(fd);
  return real(fd);
}
