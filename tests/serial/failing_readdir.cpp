// This readdir stands in front of the C library's (the program's code and the standard
// library reach it through the dynamic linker) and passes every call on unless a failure is
// armed.
#include "failing_readdir.hpp"

#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace {

int entriesLeft = -1;
int failWith = 0;

}  // namespace

namespace serial::test {

void failReaddirAfter(int entries, int error) {
  entriesLeft = entries;
  failWith = error;
}

}  // namespace serial::test

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  if (entriesLeft == 0) {
    entriesLeft = -1;
    errno = failWith;
    return nullptr;
  }
  dirent* entry = next(dir);
  if (entriesLeft > 0 && entry != nullptr && std::strcmp(entry->d_name, ".") != 0 &&
      std::strcmp(entry->d_name, "..") != 0) {
    --entriesLeft;
  }
  return entry;
}
