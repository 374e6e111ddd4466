// Why a port cannot be used, as the operator reads it: from real opens on a pseudo-terminal
// with a fake /proc and fake lock directories, and from the permission facts of a device.

#include "outcome/open_failure_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "system_inspection/system_open_checks.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/pty_pair.hpp"

namespace app {
namespace {

using test_support::FakeSystem;

// Each case builds its own fake tree, opens COM1 through CPOPEN with the open checks rooted in
// that tree, and compares the text made from the failure the module recorded. The wording is thus
// tested together with the search for the holder.
TEST(OpenFailureText, ReasonsOfARealOpen) {
  struct Case {
    const char* name;
    bool onPty;  // COM1 is dev/ttyKASA, a link to a pty; else dev/ttyS0, a plain file
    // Fills the tree before the open; `device` is the path that a holder's descriptor has to point
    // to.
    std::function<void(FakeSystem&, const std::string& device)> build;
    std::string reason;  // ROOT stands for the tree's root
  } cases[] = {
      {"holder found", false,
       [](FakeSystem& s, const std::string& device) { s.process(4242, "kasa", 7, device); },
       "port zajety przez kasa (PID 4242)"},
      {"holder whose name cannot be read", false,
       [](FakeSystem& s, const std::string& device) {
         s.process(4242, "kasa", 7, device);
         // The descriptor entry stays while the name goes, so the text still gives PID 4242 but
         // says "inny program" in place of a name.
         std::filesystem::remove(s.path("proc/4242/comm"));
       },
       "port zajety przez inny program (PID 4242)"},
      {"holder whose name holds control bytes", false,
       [](FakeSystem& s, const std::string& device) { s.process(4242, "\x1B[2Jx\x7F", 7, device); },
       "port zajety przez \\x1B[2Jx\\x7F (PID 4242)"},
      {"lock file with a live process id", false,
       [](FakeSystem& s, const std::string&) {
         // This process is given no descriptor on the port, so only the lock file's number leads
         // to it.
         s.process(4343, "minicom");
         s.file("var/lock/LCK..ttyS0", "      4343\n", 0644);
       },
       "port zajety przez minicom (PID 4343, plik blokady ROOT/var/lock/LCK..ttyS0)"},
      {"lock file with a dead process id: the port opens", true,
       [](FakeSystem& s, const std::string&) {
         // No process 4343 is added to this tree, which makes the lock stale. The case needs the
         // pty because the open has to succeed, and a plain file refuses terminal settings with
         // ENOTTY.
         s.file("var/lock/LCK..ttyKASA", "      4343\n", 0644);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::PtyPair pty;
    FakeSystem system;
    std::string com1;
    if (c.onPty) {
      com1 = system.path("dev/ttyKASA");
      system.link("dev/ttyKASA", pty.slavePath());
    } else {
      com1 = system.path("dev/ttyS0");
      system.file("dev/ttyS0", "", 0660);
    }
    // Descriptor links in /proc name the resolved device, so a pty case is handed the slave's path
    // and not that of the dev/ttyKASA link.
    c.build(system, c.onPty ? pty.slavePath() : com1);
    serial::DeviceTable table = test_support::missingPorts();
    table.map(1, com1);
    table.checkOpensWith(std::make_shared<inspection::SystemOpenChecks>(
        inspection::SystemRoots::under(system.root())));
    runtime::ManualTickClock clock;
    serial::SerialModule module(clock, table);
    // An empty reason doubles as the expectation that the open succeeds: "" asks for 0, any other
    // text for -4.
    EXPECT_EQ(module.CPOPEN({1, 9600, 0, 8, 1, 0}), c.reason.empty() ? 0 : -4);
    std::string reason = c.reason;
    // The root is known only at run time. ROOT/var/lock/LCK..ttyS0 becomes the tree's root
    // followed by /var/lock/LCK..ttyS0; only the first ROOT is replaced, so a reason may hold one
    // at most.
    if (const auto at = reason.find("ROOT"); at != std::string::npos) {
      reason.replace(at, 4, system.root());
    }
    EXPECT_EQ(openFailureText(module.lastOpenFailure()), reason);
  }
}

// The facts are passed in by hand, so the result depends neither on this machine's groups nor on
// who runs the test.
TEST(OpenFailureText, PermissionAdviceNamesOnlyAGroupThatWouldHelp) {
  struct Case {
    const char* name;
    // In order: known, mode, gid, group name, user in the group, session has the group. Advice
    // needs both group bits, 040 to read and 020 to write: 0660 has them, 0620 only writes and
    // 0640 only reads. It also needs a named group other than root's that the session lacks.
    AccessFacts facts;
    std::string reason;
  } cases[] = {
      {"user not in the group",
       {true, 0660, 20, "dialout", false, false},
       "brak uprawnien, dodaj uzytkownika do grupy dialout"},
      {"user in the group, this session without it",
       {true, 0660, 20, "dialout", true, false},
       "brak uprawnien, zaloguj sie ponownie (uzytkownik jest juz w grupie dialout)"},
      {"group without read and write",
       {true, 0620, 5, "tty", false, false},
       "brak uprawnien do portu"},
      {"group that may only read",
       {true, 0640, 20, "dialout", false, false},
       "brak uprawnien do portu"},
      {"the root group", {true, 0660, 0, "root", false, false}, "brak uprawnien do portu"},
      {"owner only", {true, 0600, 0, "root", false, false}, "brak uprawnien do portu"},
      {"the session has the group already",
       {true, 0660, 20, "dialout", true, true},
       "brak uprawnien do portu"},
      {"a group without a name", {true, 0660, 4711, "", false, false}, "brak uprawnien do portu"},
      {"a device that cannot be looked at", {}, "brak uprawnien do portu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFailureText({EACCES, "/dev/ttyUSB0"}, c.facts), c.reason);
    // Both errno values for a refusal must give the same text.
    EXPECT_EQ(openFailureText({EPERM, "/dev/ttyUSB0"}, c.facts), c.reason);
  }
}

// The reserved cases carry EBUSY just like the plain /dev/ttyS0 case, yet read differently:
// `reserved` must be looked at before the error number.
TEST(OpenFailureText, OtherReasons) {
  serial::OpenFailure own{EBUSY, "/dev/tty"};
  own.reserved = serial::Reserved::kOwnTerminal;
  serial::OpenFailure console{EBUSY, "/dev/console", serial::Reserved::kConsole};
  // The escape byte in the name must come out as the four visible characters \x1B, so that a
  // process name cannot steer the operator's terminal.
  serial::OpenFailure session{EBUSY, "/dev/pts/3", serial::Reserved::kSessionTerminal,
                              serial::Holder{4242, "bash\x1b[2J"}};
  // The copies keep the error, path and reservation and vary only the holder: first without a
  // name, then without any holder, where the bracketed part disappears.
  serial::OpenFailure nameless = session;
  nameless.holder = serial::Holder{4242, ""};
  serial::OpenFailure unknown = session;
  unknown.holder.reset();
  struct Case {
    serial::OpenFailure failure;
    std::string reason;
  } cases[] = {
      {own, "port jest terminalem tego programu"},
      {console, "port jest konsola systemu"},
      {session, "port jest terminalem innej sesji (bash\\x1B[2J, PID 4242)"},
      {nameless, "port jest terminalem innej sesji (PID 4242)"},
      {unknown, "port jest terminalem innej sesji"},
      {{ENOENT, "/dev/ttyUSB3"}, "nie ma takiego portu"},
      {{ENODEV, ""}, "nie ma takiego portu"},
      {{ENOTTY, "/dev/null"}, "to nie jest port szeregowy"},
      {{EBUSY, "/dev/ttyS0"}, "port zajety przez inny program"},
      {{EWOULDBLOCK, "/dev/ttyS0"}, "port zajety przez inny program"},
      {{EIO, "/dev/ttyUSB0"}, "nie mozna otworzyc portu (blad systemu 5)"},
      {{0, "/dev/ttyS0"}, ""},
  };
  // An error without a wording of its own shows its number, as EIO does with 5, and error 0 gives
  // an empty text.
  for (const auto& c : cases) EXPECT_EQ(openFailureText(c.failure), c.reason) << c.reason;
}

// The facts as the system gives them, on a file that stands for a device.
TEST(OpenFailureText, FactsComeFromTheDeviceAndTheGroupDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another group";
  const gid_t dialout = 20;
  const AccessFacts probe = accessFacts("/dev/null");
  ASSERT_TRUE(probe.known);
  // The process id in the name keeps test runs going on at the same time apart.
  const std::filesystem::path device =
      std::filesystem::temp_directory_path() / ("taksor-facts-" + std::to_string(::getpid()));
  std::ofstream(device) << "";
  ASSERT_EQ(::chown(device.c_str(), 0, dialout), 0);
  // Set explicitly because the umask shapes the mode a new file gets.
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  const AccessFacts facts = accessFacts(device.string());
  EXPECT_TRUE(facts.known);
  // The mode holds permission bits only; the file type that stat reports beside them would break
  // this equality.
  EXPECT_EQ(facts.mode, 0660U);
  EXPECT_EQ(facts.gid, dialout);
  // Without a name for group 20, or with root in it, the advice below would rightly differ. The
  // file is removed first because the skip returns from the test.
  if (facts.group.empty() || facts.userInGroup || facts.sessionHasGroup) {
    std::filesystem::remove(device);
    GTEST_SKIP() << "group 20 is missing here, or root is in it";
  }
  // No facts are passed here, so they are looked up from the path. The group's name comes from
  // `facts`, since group 20 may be called something else on another system.
  EXPECT_EQ(openFailureText({EACCES, device.string()}),
            "brak uprawnien, dodaj uzytkownika do grupy " + facts.group);
  // Only the group's write bit is left, so joining the group would no longer help.
  ASSERT_EQ(::chmod(device.c_str(), 0620), 0);
  EXPECT_EQ(openFailureText({EACCES, device.string()}), "brak uprawnien do portu");
  // Root's own group is never suggested.
  ASSERT_EQ(::chown(device.c_str(), 0, 0), 0);
  // Back to 0660, so that the group, now 0, is the only difference from the case that gave advice.
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
  EXPECT_EQ(openFailureText({EACCES, device.string()}), "brak uprawnien do portu");
  std::filesystem::remove(device);
}

}  // namespace
}  // namespace app
