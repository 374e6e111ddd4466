// What the installer's test packages while the Windows build makes no taksor.exe: a console
// program that answers --version, so that the installed program can be seen to run.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("stand-in for taksor.exe");
    return 0;
  }
  return 2;
}
