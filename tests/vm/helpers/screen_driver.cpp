// vm-screen: runs a program on a pseudo-terminal of 80x25 and plays a script against what it
// draws, for the guest's menu cases (the guest has no tmux).
//
//   vm-screen [--as UID:GID[:GROUP]] SCRIPT -- PROGRAM [ARGS]...
//
// SCRIPT, one step a line ('#' starts a comment):
//   expect TEXT        wait until some row of the screen holds TEXT
//   gone TEXT          wait until no row holds TEXT
//   send KEYS          type KEYS (\r, \e, \n, \\ and \xHH are escapes)
//   sh COMMAND         run COMMAND with /bin/sh, $PID set to the program's; it must exit 0
//   mark               remember the time and the CPU time the program has used
//   within MS CPU_MS   fail unless at most MS of real time and CPU_MS of the program's CPU time
//                      have passed since the mark
//   exit CODE          wait until the program ends with exit status CODE (128 + N: signal N)
//   deadline SECONDS   how long each later step may wait (default 30)
//   show               print the screen on stdout, for the log
// Exit status 0 when every step passed; 1 and the step, its reason and the screen on stderr
// otherwise; 2 for a bad command line.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/unique_fd.hpp"
#include "vt_screen.hpp"

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;
using runtime::UniqueFd;

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::optional<gid_t> group;
};

std::optional<Identity> parseIdentity(const std::string& text) {
  Identity id;
  unsigned long uid = 0, gid = 0, group = 0;
  const int n = std::sscanf(text.c_str(), "%lu:%lu:%lu", &uid, &gid, &group);
  if (n < 2) return std::nullopt;
  id.uid = static_cast<uid_t>(uid);
  id.gid = static_cast<gid_t>(gid);
  if (n == 3) id.group = static_cast<gid_t>(group);
  return id;
}

int pidfdOpen(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Exit status as a shell reports it.
int statusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// CPU time (user + system) the process has used, in milliseconds; -1 when it cannot be read.
long cpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i == 11) utime = std::atol(field.c_str());
    if (i == 12) stime = std::atol(field.c_str());
  }
  return (utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK);
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'r')
      out += '\r';
    else if (e == 'n')
      out += '\n';
    else if (e == 'e')
      out += '\x1B';
    else if (e == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += e;
    }
  }
  return out;
}

class Session {
 public:
  Session(const std::vector<char*>& argv, const std::optional<Identity>& as) { start(argv, as); }
  ~Session() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const VtScreen& screen() const { return screen_; }
  std::optional<int> exitCode() const { return status_; }

  bool type(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
      const ssize_t n = ::write(master_.get(), keys.data() + done, keys.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Takes in what the program draws until `done` holds or the deadline passes. `extra`, when
  // given, is one more descriptor whose readiness also ends the wait (a helper's pidfd).
  bool pump(Clock::time_point deadline, const std::function<bool()>& done, int extra = -1) {
    for (;;) {
      if (done()) return true;
      // The program has ended and all it drew is in: nothing can change any more.
      if (!master_ && status_ && extra < 0) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[3] = {{master_ ? master_.get() : -1, POLLIN, 0},
                       {status_ ? -1 : pidfd_.get(), POLLIN, 0},
                       {extra, POLLIN, 0}};
      const int r = ::poll(fds, 3, static_cast<int>(left.count()));
      if (r < 0 && errno != EINTR) return false;
      if (fds[0].revents & POLLIN) {
        char buffer[4096];
        const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
        if (n > 0) screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) master_.reset();
      } else if (fds[0].revents & (POLLHUP | POLLERR)) {
        master_.reset();  // every copy of the slave is closed: the program has ended
      }
      if (fds[1].revents & POLLIN) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = statusCode(status);
      }
      if (fds[2].revents & POLLIN) return done();
    }
  }

 private:
  void start(const std::vector<char*>& argv, const std::optional<Identity>& as) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
    const char* name = ::ptsname(master.get());
    if (name == nullptr) return;
    const std::string slavePath = name;
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
      ::setsid();
      const int slave = ::open(slavePath.c_str(), O_RDWR);
      if (slave < 0) ::_exit(127);
      ::ioctl(slave, TIOCSCTTY, 0);
      winsize size{};
      size.ws_col = 80;
      size.ws_row = 25;
      ::ioctl(slave, TIOCSWINSZ, &size);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      if (slave > 2) ::close(slave);
      if (as) {
        const gid_t groups[1] = {as->group.value_or(as->gid)};
        if (::setgroups(1, groups) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0) {
          ::_exit(126);
        }
      }
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    pid_ = pid;
    pidfd_.reset(pidfdOpen(pid));
    master_ = std::move(master);
  }

  UniqueFd master_;
  UniqueFd pidfd_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  VtScreen screen_{80, 25};
};

// Runs `command` with /bin/sh while the program's output keeps being taken in.
bool runShell(Session& session, const std::string& command, Clock::time_point deadline,
              std::string& why) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::setenv("PID", std::to_string(session.pid()).c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  UniqueFd pidfd(pidfdOpen(pid));
  int status = 0;
  bool finished = false;
  session.pump(
      deadline,
      [&] {
        finished = ::waitpid(pid, &status, WNOHANG) == pid;
        return finished;
      },
      pidfd.get());
  if (!finished) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    why = "the command did not end in time";
    return false;
  }
  if (statusCode(status) != 0) {
    why = "the command ended with status " + std::to_string(statusCode(status));
    return false;
  }
  return true;
}

int play(Session& session, std::istream& script) {
  auto stepTime = std::chrono::seconds(30);
  Clock::time_point markTime = Clock::now();
  long markCpu = 0;
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const auto deadline = Clock::now() + stepTime;
    std::string why;
    bool ok = true;
    if (verb == "expect") {
      ok = session.pump(deadline, [&] { return session.screen().contains(rest); });
      if (!ok) why = "the text did not appear";
    } else if (verb == "gone") {
      ok = session.pump(deadline, [&] { return !session.screen().contains(rest); });
      if (!ok) why = "the text stayed";
    } else if (verb == "send") {
      ok = session.type(unescape(rest));
      if (!ok) why = "the keys could not be written";
    } else if (verb == "sh") {
      ok = runShell(session, rest, deadline, why);
    } else if (verb == "mark") {
      markTime = Clock::now();
      markCpu = cpuMs(session.pid());
    } else if (verb == "within") {
      long wallLimit = 0, cpuLimit = 0;
      std::sscanf(rest.c_str(), "%ld %ld", &wallLimit, &cpuLimit);
      const long wall =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - markTime).count();
      const long cpu = cpuMs(session.pid()) - markCpu;
      std::printf("vm-screen: since the mark %ld ms, the program's CPU %ld ms\n", wall, cpu);
      std::fflush(stdout);
      ok = wall <= wallLimit && cpu >= 0 && cpu <= cpuLimit;
      if (!ok) why = "took longer than " + rest;
    } else if (verb == "exit") {
      ok = session.pump(deadline, [&] { return session.exitCode().has_value(); });
      if (!ok) {
        why = "the program did not end";
      } else if (*session.exitCode() != std::atoi(rest.c_str())) {
        ok = false;
        why = "the program ended with status " + std::to_string(*session.exitCode());
      }
    } else if (verb == "show") {
      std::fputs(session.screen().dump().c_str(), stdout);
      std::fflush(stdout);
    } else if (verb == "deadline") {
      stepTime = std::chrono::seconds(std::atoi(rest.c_str()));
    } else {
      ok = false;
      why = "unknown step";
    }
    if (!ok) {
      std::fprintf(stderr, "vm-screen: step %d (%s): %s\n%s", number, line.c_str(), why.c_str(),
                   session.screen().dump().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  std::optional<vm::Identity> as;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--as") == 0) {
    as = vm::parseIdentity(argv[i + 1]);
    if (!as) {
      std::fprintf(stderr, "vm-screen: --as wants UID:GID[:GROUP]\n");
      return 2;
    }
    i += 2;
  }
  if (i + 2 >= argc || std::strcmp(argv[i + 1], "--") != 0) {
    std::fprintf(stderr, "usage: vm-screen [--as UID:GID[:GROUP]] SCRIPT -- PROGRAM [ARGS]...\n");
    return 2;
  }
  // Read whole before the program starts, so that it inherits no descriptor of ours.
  std::stringstream script;
  {
    std::ifstream file(argv[i]);
    if (!file) {
      std::fprintf(stderr, "vm-screen: cannot read %s\n", argv[i]);
      return 2;
    }
    script << file.rdbuf();
  }
  std::vector<char*> command(argv + i + 2, argv + argc);
  command.push_back(nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  vm::Session session(command, as);
  if (!session.started()) {
    std::fprintf(stderr, "vm-screen: cannot start %s on a pseudo-terminal\n", command[0]);
    return 1;
  }
  return vm::play(session, script);
}
