// Busy ports are refused before they are opened: another process with a real serial device
// open, a UUCP lock file naming a live process, another program's flock. A pseudo-terminal is
// exempt from the first rule, and its flock is found by taking it right after the open (it has
// no modem lines for an open to raise). On a fake system tree, where a plain file stands for a
// serial device; inotify shows what was opened.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "port_fixture.hpp"
#include "runtime/unique_fd.hpp"
#include "tests/support/fake_system.hpp"

namespace serial {
namespace {

using test::Pty;
using test_support::FakeSystem;

std::string binaryPid(int pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

std::string fileName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Counts the opens of one file from now on.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& file) : name_(fileName(file)) {
    const std::string dir = std::filesystem::path(file).parent_path().string();
    watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (watch_) ::inotify_add_watch(watch_.get(), dir.c_str(), IN_OPEN);
  }
  bool ready() const { return static_cast<bool>(watch_); }
  int opens() const {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(watch_.get(), buffer, sizeof buffer);
      if (n <= 0) return count;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  std::string name_;
  runtime::UniqueFd watch_;
};

struct BusyCase {
  const char* name;
  bool onPty;  // COM1 is dev/ttyKASA, a link to a pty; else dev/ttyS0, a plain file
  // Builds the rest of the tree; `device` is the pty's slave or the plain file.
  std::function<void(FakeSystem&, const std::string& device)> build;
  int errorNumber;  // 0: the port opens
  int holderPid = 0;
  const char* command = "";
  const char* lockFile = "";  // under the tree's root; "" for none
  bool realFlock = false;     // the test itself holds the device's flock, too
};

TEST(BusyPorts, RefusedUnopenedAndNamedOrLetThrough) {
  const BusyCase cases[] = {
      {"another process has a real serial device open", false,
       [](FakeSystem& s, const std::string& device) { s.process(4242, "kasa", 7, device); }, EBUSY,
       4242, "kasa"},
      {"a process with other files open", false,
       [](FakeSystem& s, const std::string&) { s.process(4242, "kasa", 7, "/dev/null"); }, ENOTTY},
      {"a pseudo-terminal held by its other end", true,
       [](FakeSystem& s, const std::string& device) { s.process(4242, "emulator", 3, device); }, 0},
      {"another program's flock on a real serial device", false,
       [](FakeSystem& s, const std::string& device) {
         s.process(5151, "taksor");
         s.flockBy(5151, device);
       },
       EBUSY, 5151, "taksor"},
      {"another program's flock on a pseudo-terminal", true,
       [](FakeSystem& s, const std::string& device) {
         s.process(5151, "taksor");
         s.flockBy(5151, device);
       },
       EWOULDBLOCK, 5151, "taksor", "", true},
      {"lock file with a live process id", false,
       [](FakeSystem& s, const std::string&) {
         s.process(4343, "minicom");
         s.file("var/lock/LCK..ttyS0", "      4343\n", 0644);
       },
       EBUSY, 4343, "minicom", "var/lock/LCK..ttyS0"},
      {"binary lock file in /run/lock", false,
       [](FakeSystem& s, const std::string&) {
         s.process(4343, "cu");
         s.file("run/lock/LCK..ttyS0", binaryPid(4343), 0644);
       },
       EBUSY, 4343, "cu", "run/lock/LCK..ttyS0"},
      {"lock file under the name of the node a symlink leads to", true,
       [](FakeSystem& s, const std::string& device) {
         s.process(4343, "minicom");
         s.file("var/lock/LCK.." + fileName(device), "4343\n", 0644);
       },
       EBUSY, 4343, "minicom", "var/lock/LCK..PTY"},
      {"lock file with a dead process id", true,
       [](FakeSystem& s, const std::string&) {
         s.file("var/lock/LCK..ttyKASA", "      4344\n", 0644);
       },
       0},
      {"lock file naming this program", true,
       [](FakeSystem& s, const std::string&) {
         s.process(::getpid(), "self");
         s.file("var/lock/LCK..ttyKASA", std::to_string(::getpid()) + "\n", 0644);
       },
       0},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    pty.makeRaw();
    FakeSystem system;
    std::string com1;
    std::string device;
    if (c.onPty) {
      com1 = system.path("dev/ttyKASA");
      device = pty.slavePath();
      system.link("dev/ttyKASA", device);
    } else {
      com1 = device = system.path("dev/ttyS0");
      system.file("dev/ttyS0", "", 0660);
    }
    c.build(system, device);
    runtime::UniqueFd held;
    if (c.realFlock) {
      held.reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
      ASSERT_TRUE(held);
      ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    }
    DeviceTable table = test::tableWithCom1(com1);
    table.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>(
        inspection::SystemRoots::under(system.root())));
    const termios before = pty.settings();
    OpenWatch watch(device);
    ASSERT_TRUE(watch.ready());

    runtime::ManualTickClock clock;
    SerialModule module(clock, table);
    const int rc = module.CPOPEN({1, 9600, 0, 8, 1, 0});
    const OpenFailure& why = module.lastOpenFailure();
    EXPECT_EQ(rc, c.errorNumber == 0 ? 0 : -4);
    EXPECT_EQ(why.errorNumber, c.errorNumber);
    EXPECT_EQ(why.reserved, Reserved::kNo);
    if (c.holderPid == 0) {
      EXPECT_FALSE(why.holder.has_value());
      continue;
    }
    ASSERT_TRUE(why.holder.has_value());
    EXPECT_EQ(why.holder->pid, c.holderPid);
    EXPECT_EQ(why.holder->command, c.command);
    std::string lockFile = *c.lockFile ? system.path(c.lockFile) : "";
    if (const auto at = lockFile.find("PTY"); at != std::string::npos) {
      lockFile.replace(at, 3, fileName(pty.slavePath()));
    }
    EXPECT_EQ(why.holder->lockFile, lockFile);

    // Refused before the open, or a pseudo-terminal right after it: nothing changed or sent.
    EXPECT_EQ(watch.opens(), c.realFlock ? 1 : 0);
    EXPECT_EQ(module.CPWRITESTR({"x"}), -2);
    const termios after = pty.settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

}  // namespace
}  // namespace serial
