// The port guard at work: a child of this test (the guard is preloaded into it as into every
// test process) makes one of the faults the guard exists for, and ends at the guard, naming
// the path, before anything is opened. Each child first checks that the guard is loaded and
// gives up otherwise, and puts an empty /dev of its own over the machine's, so that these tests
// can never open a real port themselves, not even with a guard that lets one through.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

constexpr int kGuardStatus = 86;
constexpr int kNoGuard = 3;
// Why the child could not hide /dev: no mount namespace of its own (that needs root), or no
// mount it could keep from the machine's namespace.
constexpr int kNoNamespace = 5;
constexpr int kNoPrivateMount = 6;

bool guardLoaded() {
  return ::dlsym(RTLD_DEFAULT, "taksor_port_guard_active") != nullptr;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ended {
  int status = -1;  // exit status, or -1 when the child did not exit
  std::string errors;
  std::string log;
};

// Runs `fault` in a child whose stderr and guard record are files of `folder`; with `hideDev`
// the child's /dev is an empty one of its own.
Ended inChild(const test_support::TempFolder& folder, const std::function<void()>& fault,
              bool hideDev = true) {
  const std::string errors = folder.file("stderr");
  const std::string log = folder.file("refused.log");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!guardLoaded()) ::_exit(kNoGuard);
    // The child's own mount namespace, with nothing in its /dev: whatever the guard lets
    // through finds no device. The mount under the new /dev is made private first, so that
    // the new /dev stays in this namespace: "/" where it is a mount point; in a chroot, whose
    // root is a folder, /dev when it is one (bound from the machine).
    if (hideDev) {
      if (::unshare(CLONE_NEWNS) != 0) ::_exit(kNoNamespace);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
          ::mount(nullptr, "/dev", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(kNoPrivateMount);
      if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0)
        ::_exit(kNoPrivateMount);
    }
    ::setenv("TAKSOR_PORT_GUARD_LOG", log.c_str(), 1);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(4);
    fault();
    ::_exit(0);
  }
  Ended ended;
  int raw = 0;
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) return ended;
  if (WIFEXITED(raw)) ended.status = WEXITSTATUS(raw);
  ended.errors = contents(errors);
  ended.log = contents(log);
  return ended;
}

TEST(PortGuard, IsInEveryTestProcess) {
  EXPECT_TRUE(guardLoaded());
  const char* preload = std::getenv("LD_PRELOAD");
  ASSERT_NE(preload, nullptr);
  EXPECT_NE(std::string(preload).find("libtaksor_port_guard.so"), std::string::npos);
}

struct Fault {
  const char* what;
  const char* named;  // the path the guard's words name
  std::function<void(const test_support::TempFolder&)> make;
};

TEST(PortGuard, EndsAProcessThatOpensAPortOrTheConsole) {
  const Fault faults[] = {
      {"COM2 left at its default while COM1 is mapped", "/dev/ttyS1",
       [](const test_support::TempFolder&) {
         runtime::ManualTickClock clock;
         serial::DeviceTable devices;
         devices.map(1, "/nonexistent/com1");
         serial::SerialModule module(clock, devices);
         module.CPOPEN({2, 9600, 0, 8, 1, 0});
       }},
      {"open of the console", "/dev/console",
       [](const test_support::TempFolder&) { ::open("/dev/console", O_RDWR | O_NOCTTY); }},
      {"fopen of a USB adapter", "/dev/ttyUSB0",
       [](const test_support::TempFolder&) { std::fopen("/dev/ttyUSB0", "r+"); }},
      {"openat of an ACM modem beside /dev", "ttyACM0 -> /dev/ttyACM0",
       [](const test_support::TempFolder&) {
         const int dev = ::open("/dev", O_RDONLY | O_DIRECTORY);
         ::openat(dev, "ttyACM0", O_RDWR | O_NOCTTY);
       }},
      {"a link to a UART, as /dev/serial/by-id holds", "usb-by-id -> /dev/ttyS0",
       [](const test_support::TempFolder& folder) {
         const std::string link = folder.file("usb-by-id");
         std::filesystem::create_symlink("/dev/ttyS0", link);
         ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
       }},
      {"a C++ stream on a virtual console", "/dev/tty1",
       [](const test_support::TempFolder&) { std::ifstream console("/dev/tty1"); }},
      {"a link to a link to a USB adapter that is not there", "-> /dev/ttyUSB7",
       [](const test_support::TempFolder& folder) {
         std::filesystem::create_symlink("/dev/ttyUSB7", folder.file("inner"));
         std::filesystem::create_symlink("inner", folder.file("outer"));
         ::open(folder.file("outer").c_str(), O_RDWR | O_NOCTTY);
       }},
      {"a program the test starts", "/dev/ttyS3",
       [](const test_support::TempFolder&) {
         const char* preload = std::getenv("LD_PRELOAD");
         if (preload == nullptr ||
             std::string(preload).find("libtaksor_port_guard.so") == std::string::npos)
           ::_exit(kNoGuard);  // the shell would start without the guard
         ::execl("/bin/sh", "sh", "-c", ": < /dev/ttyS3", static_cast<char*>(nullptr));
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    test_support::TempFolder folder("taksor-guard-");
    const Ended ended = inChild(folder, [&] { fault.make(folder); });
    if (ended.status == kNoNamespace)
      GTEST_SKIP() << "hiding /dev needs a mount namespace, so root (CI runs as root)";
    if (ended.status == kNoPrivateMount)
      GTEST_SKIP() << "hiding /dev needs / or /dev to be a mount point (in a chroot, bind /dev "
                      "or the root onto itself): a mount on a folder of a shared mount would "
                      "reach the machine's namespace";
    ASSERT_NE(ended.status, kNoGuard) << "the guard is not loaded: nothing was tried";
    EXPECT_EQ(ended.status, kGuardStatus) << ended.errors;
    EXPECT_NE(ended.errors.find("port guard:"), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find(fault.named), std::string::npos) << ended.errors;
    EXPECT_EQ(ended.log, ended.errors);
  }
}

TEST(PortGuard, LetsThroughWhatTestsDoOpen) {
  test_support::TempFolder folder("taksor-guard-");
  const Ended ended = inChild(
      folder,
      [&] {
        // A fake system root's ports are plain files and links to pseudo-terminals.
        const std::string fakePort = folder.file("ttyS0");
        std::ofstream(fakePort) << "";
        if (::open(fakePort.c_str(), O_RDWR) < 0) ::_exit(10);
        test_support::PtyPair pty;
        const std::string link = folder.file("ttyUSB0");
        std::filesystem::create_symlink(pty.slavePath(), link);
        if (::open(link.c_str(), O_RDWR | O_NOCTTY) < 0) ::_exit(11);
        if (::open("/dev/null", O_RDWR) < 0) ::_exit(12);
        if (std::fopen("/dev/ptmx", "r+") == nullptr) ::_exit(13);
        // A COM number mapped to a missing path fails to open and nothing more.
        runtime::ManualTickClock clock;
        serial::SerialModule module(clock, test_support::missingPorts());
        if (module.CPOPEN({2, 9600, 0, 8, 1, 0}) == 0) ::_exit(14);
      },
      /*hideDev=*/false);
  EXPECT_EQ(ended.status, 0) << ended.errors;
  EXPECT_EQ(ended.log, "");
}

}  // namespace
