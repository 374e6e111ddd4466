// The fiscal-printer-emulator program, run as a child process.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runtime/unique_fd.hpp"
#include "tests/emulator/wire_bytes.hpp"
#include "tests/support/keypad_client.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/pty_slave.hpp"
#include "tests/support/temp_folder.hpp"

// POSIX leaves it to the program to declare environ; posix_spawn gets it below, so the child runs
// in the test's own environment.
extern char** environ;

namespace {

using namespace emulator_test;
using Clock = std::chrono::steady_clock;
using test_support::PtySlave;
using namespace std::chrono_literals;
using test_support::msLeft;

// Owns one run of the emulator: its process and the read ends of its output and error pipes. pid_
// is positive only while there is a child that has not been reaped, and started() and the
// destructor go by that. Copying is deleted because two owners would kill the same process and
// close the same descriptors twice.
class Child {
 public:
  // Takes the arguments by value because argv needs pointers to writable characters. After a
  // failed pipe or spawn pid_ is -1, so callers have to check started() first.
  explicit Child(std::vector<std::string> args) {
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the four pipe ends themselves out of the child. The copies that dup2 makes
    // on 1 and 2 do not carry the flag, so they survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    // The program's name must go in before the pointers are collected: inserting at the front
    // moves the strings and would leave earlier pointers wrong. After this, args stays untouched
    // until the spawn.
    args.insert(args.begin(), EMULATOR_PROGRAM);
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, hence the comparison with 0.
    if (posix_spawn(&pid_, EMULATOR_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now; if one stayed open, reading would not see the end
    // of the output when the child exits.
    out_ = out[0];
    err_ = err[0];
  }
  // A test that stops early leaves no process behind: the child is killed and then reaped, so it
  // does not remain as a zombie.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Call it only while started() holds, because kill() takes a pid of -1 to mean every process the
  // caller may signal.
  void signal(int sig) { ::kill(pid_, sig); }

  // One line of standard output, without its newline; nullopt at the deadline or at the end.
  std::optional<std::string> readLine(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    std::string line;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, msLeft(deadline)) <= 0) return std::nullopt;
      char c;
      // One byte at a time, so nothing after the newline is taken from the pipe and a later
      // readLine() or stdoutText() still finds it.
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
  }

  // Exit status once the child has ended, nullopt at the deadline.
  std::optional<int> wait(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    // A pidfd becomes readable when the process ends, which lets one poll wait for the exit and
    // the deadline together.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    for (;;) {
      int status = 0;
      // Looked at before the deadline check, so a child that has already ended is reported even
      // when no time is left.
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        if (pidfd >= 0) ::close(pidfd);
        // The child is reaped and its number may be used again, so the destructor must not signal
        // it.
        pid_ = -1;
        // This is the raw status from waitpid, which exitedWith() takes apart, not the exit code
        // itself.
        return status;
      }
      if (Clock::now() >= deadline) break;
      // Without pidfd (old kernels) this falls back to looking again every 10 ms.
      pollfd p{pidfd, POLLIN, 0};
      ::poll(pidfd >= 0 ? &p : nullptr, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? msLeft(deadline) : 10);
    }
    if (pidfd >= 0) ::close(pidfd);
    return std::nullopt;
  }

  // Everything the child wrote to `fd` until it closed it.
  static std::string drain(int fd, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    std::string all;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, msLeft(deadline)) <= 0) return all;
      char buf[512];
      // At the end of the output read returns 0 and the text is complete; at the deadline above,
      // whatever came so far is returned with no sign that it is partial.
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return all;
      all.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::string stdoutText() { return drain(out_, 5s); }
  std::string stderrText() { return drain(err_, 5s); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A child killed by a signal fails here, as does a wait that timed out. So the tests that send
// SIGTERM or SIGINT and expect 0 require the program to catch the signal and exit normally.
bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(Program, HelpAndBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string firstErrorLine;  // empty: nothing on stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--rates", "5"}, 2, "fiscal-printer-emulator: --rates needs 7 or 6"},
      {{"--bogus"}, 2, "fiscal-printer-emulator: unknown option --bogus"},
      {{"--pty", "--device", "/dev/null"},
       2,
       "fiscal-printer-emulator: --pty and --device exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Child child(c.args);
    ASSERT_TRUE(child.started());
    const std::string out = child.stdoutText();
    const std::string err = child.stderrText();
    EXPECT_TRUE(exitedWith(child.wait(5s), c.exit));
    // Help goes to stdout with nothing on stderr; a bad option leaves stdout empty and puts the
    // error first and the usage after it on stderr.
    if (c.firstErrorLine.empty()) {
      EXPECT_EQ(out.rfind("usage: fiscal-printer-emulator", 0), 0u);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.substr(0, err.find('\n')), c.firstErrorLine);
      EXPECT_NE(err.find("\nusage: fiscal-printer-emulator"), std::string::npos);
    }
  }
}

TEST(Program, ServesOnAPtyWithItsOptionsHangsUpOnRequestAndEndsOnSigterm) {
  Child child({"--pty", "--rates", "6", "--refuse", "37", "--date", "2003-05-09"});
  ASSERT_TRUE(child.started());
  const std::optional<std::string> path = child.readLine(10s);
  ASSERT_TRUE(path.has_value());
  ASSERT_EQ(path->rfind("/dev/", 0), 0u) << *path;

  {
    PtySlave slave(*path);
    ASSERT_GE(slave.fd(), 0);
    // Mode, rates and query go out in one write. Bit 0x04 of the status byte read next tells
    // whether the rates were taken: set for accepted, clear for refused.
    ASSERT_TRUE(slave.write(kErrorMode + kNewRates + kStatusQuery));
    const std::string status = slave.read(1, 5s);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(status[0]) & 0x04, 0) << "refused";
    ASSERT_TRUE(slave.write(kExtendedStatus));
    const std::vector<std::string> f = replyFields(slave.read(254, 5s, '\\'));
    // One field fewer than the 26 that the next test gets with the default seven rates, because
    // --rates 6 was given.
    ASSERT_EQ(f.size(), 25u);
    // Field 0 is the number given to --refuse, field 6 the year of --date in two digits, and field
    // 9 shows 22.00 because the new rate of 23.00 was refused.
    EXPECT_EQ(f[0], "37");
    EXPECT_EQ(f[6], "03");
    EXPECT_EQ(f[9], "22.00");

    child.signal(SIGUSR1);
    EXPECT_TRUE(slave.waitForHangUp(5s));
  }

  child.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(child.wait(5s), 0));
}

TEST(Program, ServesATerminalDeviceAndEndsOnSigint) {
  // A pty stands in for the serial port: the program opens the slave, the test is the far end.
  test_support::PtyPair pty;

  Child child({"--device", pty.slavePath()});
  ASSERT_TRUE(child.started());
  const std::optional<std::string> line = child.readLine(10s);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, pty.slavePath());

  ASSERT_TRUE(pty.send(kExtendedStatus));
  // There is no count to reach, so the read ends at the closing backslash or after five seconds.
  const std::string reply =
      test_support::readBytes(pty.master(), std::numeric_limits<std::size_t>::max(), 5s, '\\')
          .bytes;
  EXPECT_EQ(replyFields(reply).size(), 26u);

  child.signal(SIGINT);
  EXPECT_TRUE(exitedWith(child.wait(5s), 0));
}

TEST(Program, ItsKeypadOnTheControlSocketSettlesTheQuestionAndTheReport) {
  test_support::TempFolder folder("emu-keypad-");
  const std::string socket = folder.file("keys");
  Child child({"--pty", "--ask-ok", "--report-due", "37", "--control", socket});
  ASSERT_TRUE(child.started());
  const std::optional<std::string> path = child.readLine(10s);
  ASSERT_TRUE(path.has_value());
  struct stat made {};
  // lstat does not follow a symbolic link, so the socket has to be at this very path.
  ASSERT_EQ(::lstat(socket.c_str(), &made), 0);
  EXPECT_TRUE(S_ISSOCK(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0600u);

  test_support::KeypadClient keys(socket);
  ASSERT_TRUE(keys.connected());
  PtySlave slave(*path);
  ASSERT_GE(slave.fd(), 0);
  EXPECT_EQ(keys.ask("display"), "WYKONAJ RAPORT DOBOWY");

  // Refused at once while the report is due, with its number.
  ASSERT_TRUE(slave.write(kErrorMode + kNewRates + kStatusQuery));
  std::string status = slave.read(1, 5s);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(static_cast<unsigned char>(status[0]) & 0x04, 0);
  ASSERT_TRUE(slave.write(kExtendedStatus));
  EXPECT_EQ(replyFields(slave.read(254, 5s, '\\'))[0], "37");

  EXPECT_EQ(keys.ask("report"), "RAPORT DOBOWY WYKONANY");
  ASSERT_TRUE(slave.write(kErrorMode + kNewRates + kStatusQuery));
  // The question is on the display once the packet has been taken in.
  ASSERT_EQ(keys.waitForDisplay("ZAPISAC STAWKI?"),
            "ZAPISAC STAWKI? A 23.00 B 8.00 C 0.00 D 5.00 E -- F -- G ZW (OK/C)");
  // A zero deadline only looks at what is there already. The wait for the question above has to
  // come first, or an empty read would prove nothing.
  EXPECT_EQ(slave.read(1, 0ms), "") << "the status byte waits for OK";
  EXPECT_EQ(keys.ask("ok"), "STAWKI ZAPISANE");
  status = slave.read(1, 5s);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(static_cast<unsigned char>(status[0]) & 0x04, 0);
  ASSERT_TRUE(slave.write(kExtendedStatus));
  EXPECT_EQ(replyFields(slave.read(254, 5s, '\\'))[9], "23.00");

  // A second client has the same keypad; a line it does not know is answered, not obeyed.
  test_support::KeypadClient other(socket);
  ASSERT_TRUE(other.connected());
  // The blank in front and the carriage return behind do no harm, and the answer is the display as
  // the last ok left it.
  EXPECT_EQ(other.ask(" cancel\r"), "STAWKI ZAPISANE") << "no question to cancel";
  EXPECT_EQ(other.ask("print"), "error: the keypad takes ok, cancel, report and display");

  child.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(child.wait(5s), 0));
  // Checked only after the child has been reaped, when its cleanup must be finished.
  EXPECT_NE(::lstat(socket.c_str(), &made), 0) << "the socket is removed";
}

TEST(Program, RefusesAControlPathThatExists) {
  test_support::TempFolder folder("emu-keypad-");
  const std::string taken = folder.file("taken");
  { const runtime::UniqueFd file(::open(taken.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }
  Child child({"--pty", "--control", taken});
  ASSERT_TRUE(child.started());
  const std::string out = child.stdoutText();
  const std::string err = child.stderrText();
  // Exit status 1 tells a failed start from a bad option, which ends with 2.
  EXPECT_TRUE(exitedWith(child.wait(5s), 1));
  EXPECT_EQ(out, "") << "no line served";
  EXPECT_EQ(err, "fiscal-printer-emulator: " + taken + ": exists already (remove it first)\n");
  struct stat kept {};
  EXPECT_EQ(::lstat(taken.c_str(), &kept), 0) << "someone else's file stays";
}

}  // namespace
