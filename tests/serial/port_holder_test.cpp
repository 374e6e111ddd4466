// Busy ports: another process with a real serial device open, or a UUCP lock file naming a
// live process, makes the port busy: not opened, nothing sent or changed. A pseudo-terminal is
// exempt from the first rule. All on a fake /proc and fake lock directories.

#include "serial/port_holder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "fake_system.hpp"
#include "port_fixture.hpp"

namespace serial {
namespace {

using test::FakeSystem;
using test::Pty;

// The pid as the raw bytes of an int in the machine's own byte order, without a newline: 4343 is
// 0x10F7, so a little-endian machine gives F7 10 00 00. The zero bytes survive because lockFile()
// streams a std::string, not a C string.
std::string binaryPid(int pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

// With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes back.
// "/dev/pts/5" gives "5".
std::string fileName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// The cases fill this by position, so the order of the members matters. A case without a lock file
// leaves off the last two, which stay null; one that sets lockDir must set lockName too, because
// the check dereferences it.
struct BusyCase {
  const char* name;
  // Builds the tree; `device` is the pty's slave, COM1 is the symlink ttyKASA to it.
  std::function<void(FakeSystem&, const std::string& device)> build;
  std::optional<PortHolder> holder;  // nullopt: the port opens
  const char* lockDir = nullptr;     // the holder's lock directory under the tree, if any
  const char* lockName = nullptr;    // and its file name there; "" for the slave's own name
};

TEST(BusyPorts, RefusedUntouchedAndNamedOrOpened) {
  const BusyCase cases[] = {
      {"another process has a real serial device open",
       [](FakeSystem& s, const std::string& device) {
         s.ptySlavesAreSerial();
         s.process(4242, "kasa", {"/dev/null", device});
       },
       PortHolder{4242, "kasa", ""}},
      {"the lowest of several openers is named",
       [](FakeSystem& s, const std::string& device) {
         // Process 10 is made first and "10" also sorts before "9" as text, so only a comparison
         // by number names 9.
         s.ptySlavesAreSerial();
         s.process(10, "getty", {device});
         s.process(9, "kasa", {device});
       },
       PortHolder{9, "kasa", ""}},
      {"a pseudo-terminal held by its other end",
       [](FakeSystem& s, const std::string& device) {
         s.ptySlavesArePtys();
         s.process(4242, "emulator", {device});
       },
       std::nullopt},
      {"no driver list: pseudo-terminals are known by their numbers",
       [](FakeSystem& s, const std::string& device) { s.process(4242, "emulator", {device}); },
       std::nullopt},
      {"processes with other files open",
       [](FakeSystem& s, const std::string&) {
         // Neither entry leads to the port's device: one is another character device, the other a
         // directory.
         s.ptySlavesAreSerial();
         s.process(4242, "kasa", {"/dev/null", "/"});
       },
       std::nullopt},
      {"a command name with control bytes",
       [](FakeSystem& s, const std::string& device) {
         // ESC and DEL each become "?", while the printable "[2Jx" between them stays, which gives
         // "?[2Jx?".
         s.ptySlavesAreSerial();
         s.process(4242, "\x1B[2Jx\x7F", {device});
       },
       PortHolder{4242, "?[2Jx?", ""}},
      {"lock file with a live process id",
       [](FakeSystem& s, const std::string&) {
         // The process has no open files, so only the lock file can lead to it. Its /proc entry is
         // what makes the id a live one.
         s.process(4343, "minicom");
         s.lockFile("ttyKASA", "      4343\n");
       },
       PortHolder{4343, "minicom", ""}, "lock", "LCK..ttyKASA"},
      {"binary lock file in the second directory",
       [](FakeSystem& s, const std::string&) {
         s.process(4343, "cu");
         s.lockFile("ttyKASA", binaryPid(4343), true);
       },
       PortHolder{4343, "cu", ""}, "run-lock", "LCK..ttyKASA"},
      {"lock file under the name of the node the symlink leads to",
       [](FakeSystem& s, const std::string& device) {
         // The slave's name is known only at run time, so the case gives "" as lockName and the
         // check below builds the name.
         s.process(4343, "minicom");
         s.lockFile(fileName(device), "4343\n");
       },
       PortHolder{4343, "minicom", ""}, "lock", ""},
      {"lock file with a dead process id",
       [](FakeSystem& s, const std::string&) { s.lockFile("ttyKASA", "      4344\n"); },
       std::nullopt},
      {"lock file naming this program",
       [](FakeSystem& s, const std::string&) {
         // The process is live in the tree, so the port can open only because the id is the
         // caller's own.
         s.process(::getpid(), "self");
         s.lockFile("ttyKASA", std::to_string(::getpid()) + "\n");
       },
       std::nullopt},
      {"lock file without a process id",
       [](FakeSystem& s, const std::string&) {
         // 4343 is live here, so a reader that stopped after the leading digits would wrongly find
         // a holder.
         s.process(4343, "minicom");
         s.lockFile("ttyKASA", "4343 and more\n");
       },
       std::nullopt},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    pty.makeRaw();
    FakeSystem system;
    const std::string com1 = (system.root() / "ttyKASA").string();
    // The link gives COM1 a name other than its node's, so lock files can be tried under either
    // name.
    std::filesystem::create_symlink(pty.slavePath(), com1);
    // The tree must be complete before CPOPEN, which looks for holders in it.
    c.build(system, pty.slavePath());
    DeviceTable table = test::tableWithCom1(com1);
    table.setHolderRoots(system.roots());
    const termios before = pty.settings();

    runtime::ManualTickClock clock;
    SerialModule module(clock, table);
    const int rc = module.CPOPEN({1, 9600, 0, 8, 1, 0});
    if (!c.holder) {
      EXPECT_EQ(rc, 0);
      continue;
    }
    EXPECT_EQ(rc, -4);
    const OpenFailure& why = module.lastOpenFailure();
    EXPECT_EQ(why.errorNumber, EBUSY);
    // The failure carries the name COM1 is mapped to, not the node behind the link.
    EXPECT_EQ(why.device, com1);
    EXPECT_FALSE(why.ownTerminal);
    // The checks below dereference the holder. A failure here leaves the whole test, so the cases
    // after this one do not run.
    ASSERT_TRUE(why.holder.has_value());
    EXPECT_EQ(why.holder->pid, c.holder->pid);
    EXPECT_EQ(why.holder->name, c.holder->name);
    if (c.lockDir != nullptr) {
      const std::string name = *c.lockName ? c.lockName : "LCK.." + fileName(pty.slavePath());
      EXPECT_EQ(why.holder->lockFile, (system.root() / c.lockDir / name).string());
    } else {
      EXPECT_EQ(why.holder->lockFile, "");
    }
    // The refused open left the module without a port, so the write fails. Had the "x" gone out,
    // receiveUntil() below would return it in front of the "!".
    EXPECT_EQ(module.CPWRITESTR({"x"}), -2);

    // Nothing was changed or sent: the settings are as they were, and once the port is free
    // the first byte on the line is the new holder's own.
    const termios after = pty.settings();
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    runtime::ManualTickClock freeClock;
    // This table maps COM1 straight to the slave and is not given the fake tree, so the holder
    // built above no longer counts.
    SerialModule free(freeClock, test::tableWithCom1(pty.slavePath()));
    ASSERT_EQ(free.CPOPEN({1, 9600, 0, 8, 1, 0}), 0);
    EXPECT_EQ(free.CPWRITESTR({"!"}), 0);
    EXPECT_EQ(pty.receiveUntil('!'), std::optional<std::string>(""));
  }
}

// A port that refused us: the owner of its flock first, then whoever has it open, then a
// live lock file's process.
TEST(RefusingHolder, FlockOwnerThenOpenerThenLockFile) {
  // The evidence piles up in one tree: each stage adds a stronger kind and leaves the weaker ones
  // in place, so a changed answer shows which kind wins.
  Pty pty;
  FakeSystem system;
  const std::string device = pty.slavePath();
  EXPECT_FALSE(refusingHolder(system.roots(), device, 1).has_value());

  system.process(5000, "taksor");
  system.lockFile(fileName(device), "5000\n");
  auto holder = refusingHolder(system.roots(), device, 1);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, 5000);
  EXPECT_NE(holder->lockFile, "");

  // The tree has no driver list, so the device counts as a pseudo-terminal, yet its opener is
  // named: the exemption that CPOPEN applies does not hold here. The empty lockFile shows that the
  // answer no longer comes from 5000's file.
  system.process(6000, "sprzedaz", {device});
  holder = refusingHolder(system.roots(), device, 1);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, 6000);
  EXPECT_EQ(holder->name, "sprzedaz");
  EXPECT_EQ(holder->lockFile, "");

  system.process(7000, "kasa");
  // 7000 has no descriptor on the device and is not the lowest pid, so only the lock list can name
  // it. flock() also writes a waiting entry ("->") for pid 77, which must not be taken for the
  // owner.
  system.flock(7000, device);
  holder = refusingHolder(system.roots(), device, 1);
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, 7000);
  EXPECT_EQ(holder->name, "kasa");

  // The asker itself is never the holder.
  holder = refusingHolder(system.roots(), device, 7000);
  ASSERT_TRUE(holder.has_value());
  // With 7000 asking, its flock is passed over and the search goes on to the opener, 6000.
  EXPECT_EQ(holder->pid, 6000);
}

TEST(ProcessesHolding, OnePassForSeveralDevicesByProcessNumber) {
  Pty first;
  Pty second;
  Pty nobodys;
  FakeSystem system;
  system.process(10, "b", {first.slavePath()});
  // Two descriptors on the same device must still give one entry for process 9.
  system.process(9, "a", {first.slavePath(), "/dev/null", first.slavePath()});
  system.process(123, "c", {second.slavePath(), first.slavePath()});
  struct stat a {
  }, b{}, c{};
  ASSERT_EQ(::stat(first.slavePath().c_str(), &a), 0);
  ASSERT_EQ(::stat(second.slavePath().c_str(), &b), 0);
  ASSERT_EQ(::stat(nobodys.slavePath().c_str(), &c), 0);
  // The devices are given by st_rdev, the number a node stands for; st_dev would be that of the
  // file system the slaves share. The last argument is the asker, so 10 is left out although it
  // has the first device open, and 9 and 123 remain.
  const auto held = processesHolding(system.roots(), {a.st_rdev, b.st_rdev, c.st_rdev}, 10);
  ASSERT_EQ(held.count(a.st_rdev), 1U);
  ASSERT_EQ(held.at(a.st_rdev).size(), 2U);
  EXPECT_EQ(held.at(a.st_rdev)[0].pid, 9);
  EXPECT_EQ(held.at(a.st_rdev)[1].pid, 123);
  ASSERT_EQ(held.count(b.st_rdev), 1U);
  EXPECT_EQ(held.at(b.st_rdev).size(), 1U);
  // A device that nobody holds has no key at all, rather than an empty list, so at() on it would
  // throw.
  EXPECT_EQ(held.count(c.st_rdev), 0U);
}

TEST(PseudoTerminals, TheDriverListDecidesAndTheNumbersWithoutIt) {
  Pty pty;
  struct stat node {};
  ASSERT_EQ(::stat(pty.slavePath().c_str(), &node), 0);
  FakeSystem system;
  // A new tree has no tty/drivers file, so both answers here come from the device numbers alone.
  EXPECT_TRUE(isPseudoTerminal(system.roots(), node.st_rdev));
  EXPECT_FALSE(isPseudoTerminal(system.roots(), ::makedev(4, 64)));
  system.ptySlavesAreSerial();
  EXPECT_FALSE(isPseudoTerminal(system.roots(), node.st_rdev));
  // drivers() overwrites the file, so the same device number now gets the opposite answer: the
  // list has to be read again for each call.
  system.ptySlavesArePtys();
  EXPECT_TRUE(isPseudoTerminal(system.roots(), node.st_rdev));
  EXPECT_FALSE(isPseudoTerminal(system.roots(), ::makedev(4, 64)));
  // And the machine's own list.
  EXPECT_TRUE(isPseudoTerminal(HolderRoots{}, node.st_rdev));
}

}  // namespace
}  // namespace serial
