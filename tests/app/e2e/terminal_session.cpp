/*
 * Runs programs for end-to-end tests on pipes, on a pseudo-terminal or in a private tmux server,
 * and reports what they print and how they end. The pipe runs all start in spawn(); the tmux
 * session sends every command through one helper built on runToEnd(), while the pseudo-terminal
 * and the port probe fork directly. Waits take a deadline and look again at a condition instead of
 * sleeping a fixed time. Each object owns its process and descriptors, and its destructor ends
 * what is still running.
 */
#include "tests/app/e2e/terminal_session.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "runtime/tick_clock.hpp"
#include "serial/serial_calls.hpp"
#include "tests/support/child_output.hpp"
#include "tests/support/missing_ports.hpp"

extern char** environ;

namespace app::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The result only borrows the characters of argv, so the strings must outlive it and stay
// unchanged until the exec or spawn call. The closing null pointer is what marks the end of the
// array for those calls. It serves for environments as well, which have the same shape.
std::vector<char*> cArgv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& word : argv) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawns `argv` with stdin from /dev/null and stdout (and stderr when `err` is given) on pipes.
pid_t spawn(const std::vector<std::string>& argv, int* out, int* err) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies at 1 and 2 do not
  // inherit the flag and stay open there.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (err != nullptr && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (err != nullptr) posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  auto args = cArgv(argv);
  // posix_spawn does no PATH search, so the first word of argv has to be a path.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  // The parent's write ends are closed next. While it held one, a read of the pipe would not reach
  // its end after the child had exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  *out = outPipe[0];
  if (err != nullptr) {
    ::close(errPipe[1]);
    *err = errPipe[0];
  }
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  pid_ = spawn(argv, &out_, nullptr);
}

// The wait after SIGTERM has no limit, so a program run this way has to end on that signal. The
// pipe is closed separately because spawn() hands one over even when no process was started.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// The line is copied out and stays in the buffer, so a second call returns the same line at once.
// Output that ends without a newline counts as no line.
std::optional<std::string> ChildProcess::firstLine(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (buffer_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time is worked
    // out again and decides.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
  return buffer_.substr(0, buffer_.find('\n'));
}

// When nothing could be spawned, the result keeps its default status of -1, which an exit status
// cannot be.
Finished runToEnd(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  Finished result;
  int out = -1;
  int err = -1;
  const pid_t pid = spawn(argv, &out, &err);
  if (pid < 0) return result;
  result.status = test_support::collectToEnd(pid, out, err, deadline, result.output, result.errors);
  return result;
}

// The result travels as the child's exit status, which holds only 0 to 255, so it is negated on
// both sides: -4 leaves the child as 4 and comes back as -4. Results from -100 to 0 fit; 200 lies
// outside that range and comes back positive, meaning that no result was obtained.
int openPortAsAnotherProgram(const std::string& path) {
  constexpr int kNobody = 65534;
  constexpr int kNoResult = 200;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: once setuid has given up root, the groups could no longer be changed. The
    // child uses _exit throughout, so that it neither runs the parent's exit handlers nor flushes
    // its copied stdio buffers.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(kNoResult);
    runtime::ManualTickClock clock;
    serial::DeviceTable table = test_support::missingPorts();
    table.map(1, path);
    serial::SerialModule module(clock, table);
    const int rc = module.CPOPEN({1, 9600, 0, 8, 1, 0});
    module.CPCLOSE();
    ::_exit(rc >= -100 && rc <= 0 ? -rc : kNoResult);
  }
  if (pid < 0) return kNoResult;
  int raw = -1;
  if (!waitForExit(pid, 10s, &raw)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return kNoResult;
  }
  // A child killed by a signal has no exit status to decode, so it also counts as no result.
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) == kNoResult) return kNoResult;
  return -WEXITSTATUS(raw);
}

// A pidfd becomes readable when its process ends, which also works for a process that is not a
// child. A child is reaped only when status is given; without it, the caller still has to wait for
// it.
bool waitForExit(pid_t pid, std::chrono::milliseconds deadline, int* status) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  pollfd p{pidfd, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(deadline.count()));
  ::close(pidfd);
  if (ready <= 0) return false;
  int raw = 0;
  if (status != nullptr && ::waitpid(pid, &raw, 0) == pid) *status = raw;
  return true;
}

// Any failure before the fork returns with pid_ still -1, so started() is false. O_NOCTTY keeps
// the new terminal from becoming the controlling terminal of the test process itself.
OwnTerminal::OwnTerminal(const std::vector<std::string>& argv, const std::string& errorFile)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return;
  char name[128];
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) return;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                          "XDG_STATE_HOME=" + stateHome_.path()};
  // The sanitizers' settings go along, so that a report ends the program as it would here,
  // and the port guard.
  for (char** e = environ; *e != nullptr; ++e)
    for (const std::string_view kept :
         {"ASAN_", "LSAN_", "UBSAN_", "TSAN_", "PATH=", "LD_PRELOAD=", "TAKSOR_PORT_GUARD_LOG="})
      if (std::string_view(*e).starts_with(kept)) environment.emplace_back(*e);
  // Both arrays are built before the fork, so the child allocates no memory between fork and
  // execve; in a process with several threads another thread could have held the allocator's lock.
  auto args = cArgv(argv);
  auto env = cArgv(environment);
  pid_ = ::fork();
  // The parent leaves here, and so does a failed fork, with pid_ at -1.
  if (pid_ != 0) return;
  // The child: a session of its own whose controlling terminal is the new slave.
  ::setsid();
  // After setsid the child has no controlling terminal, so opening the slave without O_NOCTTY
  // makes it one. That is what lets closing the master hang up the program.
  const int slave = ::open(name, O_RDWR);
  const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (slave < 0 || errors < 0) ::_exit(126);
  ::ioctl(slave, TIOCSWINSZ, &size);
  ::dup2(slave, 0);
  ::dup2(slave, 1);
  ::dup2(errors, 2);
  ::execve(args[0], args.data(), env.data());
  ::_exit(127);
}

// Closing the terminal comes first, so that the program gets the hangup and five seconds to end by
// itself before SIGKILL.
OwnTerminal::~OwnTerminal() {
  close();
  if (pid_ > 0 && !exitStatus(5s)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The zero timeout means this takes only what is there now and returns. The bytes are dropped, not
// added to output_, so waitForOutput() cannot find them later.
void OwnTerminal::drain() {
  char chunk[4096];
  pollfd p{master_.get(), POLLIN, 0};
  while (master_ && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) &&
         ::read(master_.get(), chunk, sizeof chunk) > 0) {
  }
}

bool OwnTerminal::waitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  char chunk[4096];
  for (;;) {
    if (const auto at = output_.find(text); at != std::string::npos) {
      // Everything up to the end of the match is dropped, so the next wait matches only what was
      // drawn after it; text behind the match is kept for that wait.
      output_.erase(0, at + text.size());
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (!master_ || left.count() <= 0) return false;
    pollfd p{master_.get(), POLLIN, 0};
    // The cast above rounds down, so one millisecond is added: with 1.7 ms left it gives 1, and
    // poll waits 2 instead of waking before the deadline.
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    const ssize_t got = ::read(master_.get(), chunk, sizeof chunk);
    if (got <= 0) return false;
    output_.append(chunk, static_cast<std::size_t>(got));
  }
}

void OwnTerminal::close() {
  master_.reset();
}

std::optional<int> OwnTerminal::exitStatus(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return std::nullopt;
  int raw = -1;
  if (!waitForExit(pid_, deadline, &raw)) return std::nullopt;
  // The process has been reaped and its number may be reused, so it is forgotten. Later calls give
  // none, and the destructor sends no signal.
  pid_ = -1;
  // Killed by a signal is not an exit status, whatever its number.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

std::optional<std::string> waitForFileLine(const std::string& path,
                                           std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  auto interval = 10ms;
  for (;;) {
    std::ifstream in(path);
    std::string line;
    // getline also accepts a last line with no newline, but sets eof then. Such a line may be half
    // written, so it is read again later.
    if (std::getline(in, line) && !in.eof()) return line;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(interval);
    // The pause doubles from 10 ms through 20, 40, 80 and 160 and then stays at 200.
    interval = std::min(interval * 2, std::chrono::milliseconds(200));
  }
}

// Inside single quotes sh takes everything literally except the quote itself, so that one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word
// becomes '' and remains an argument.
std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// With a status file the line is written to a .part file and then renamed, so a reader of the
// final name does not meet a partial line; cat then shows it on the terminal too. The exit status
// is saved directly after the program, since the next command would overwrite it.
std::string observedRun(const std::string& program, const std::string& statusFile) {
  // The shell traps Ctrl+C, so that it outlives the program and reports; a trapped signal is
  // back to its default in the program.
  const std::string toFile = statusFile.empty()
                                 ? ""
                                 : " > " + shellQuote(statusFile + ".part") + "; mv " +
                                       shellQuote(statusFile + ".part") + " " +
                                       shellQuote(statusFile) + "; cat " + shellQuote(statusFile);
  return "trap : INT QUIT; before=$(stty -g); " + program +
         "; status=$?; after=$(stty -g 2>/dev/null); "
         "if [ \"$before\" = \"$after\" ]; then same=same; else same=changed; fi; "
         "printf 'exit=%s tty=%s\\n' \"$status\" \"$same\"" +
         toFile + "; exec sleep 600";
}

namespace {
// Together with the process id this gives each session in a test process its own tmux socket name,
// also when sessions are made from several threads.
std::atomic<int> sessionCount{0};
}

TmuxSession::TmuxSession(const std::string& command, const TerminalSetup& setup)
    : socket_("taksor-e2e-" + std::to_string(::getpid()) + "-" +
              std::to_string(sessionCount.fetch_add(1))) {
  // What the pane's program writes goes to a FIFO, opened here for reading first: tmux's copy
  // opens it for writing only once a reader holds it.
  const std::string fifo = stateHome_.file("pane-output");
  // O_NONBLOCK lets the open return although no writer exists yet, and later ends the read loop of
  // awaitOutput() when the FIFO is empty. Without a FIFO the session still works, by plain
  // polling.
  if (::mkfifo(fifo.c_str(), 0600) == 0)
    output_.reset(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // One client for the whole set-up. Without the status line from the start the pane has the
  // whole size before the program draws, so no resize follows its start.
  std::vector<std::string> arguments = {"-f", "/dev/null", "set-option", "-g", "status", "off"};
  // A lone semicolon as an argument separates tmux commands within one call. The -P and -F options
  // make new-session print the socket path, which is then the output of the whole call.
  arguments.insert(arguments.end(), {";", "new-session", "-d", "-P", "-F", "#{socket_path}"});
  arguments.insert(arguments.end(), {"-x", std::to_string(setup.cols), "-y",
                                     std::to_string(setup.rows), "-s", "e2e"});
  arguments.insert(arguments.end(),
                   {"env", "LANG=" + setup.locale, "LC_ALL=" + setup.locale, "TERM=" + setup.term,
                    "XDG_STATE_HOME=" + stateHome_.path(), "sh", "-c", command});
  if (output_)
    arguments.insert(arguments.end(),
                     {";", "pipe-pane", "-t", "e2e", "-o", "exec cat > " + shellQuote(fifo)});
  int status = -1;
  socketPath_ = tmux(arguments, &status);
  started_ = status == 0;
  if (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
  if (!socketPath_.starts_with('/')) socketPath_.clear();  // only ever a file tmux made
}

// The bytes read are thrown away; they only signal that the pane may have changed, and its text
// comes from capture-pane. Reading until empty keeps old output from ending the next wait early.
void TmuxSession::awaitOutput(std::chrono::milliseconds limit) const {
  if (!output_) {
    std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10)));
    return;
  }
  pollfd p{output_.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return;
  char chunk[4096];
  ssize_t got = 0;
  bool any = false;
  while ((got = ::read(output_.get(), chunk, sizeof chunk)) > 0) any = true;
  // The copy has ended (the pane is gone): the FIFO stays readable at its end.
  if (!any && got == 0) std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(10)));
}

// Space is sent only after the closing window's text is seen. If that does not show up within the
// default deadline, the result is false and no second key goes out.
bool TmuxSession::leave() const {
  keys({"Escape"});
  if (!waitForText("KONIEC")) return false;
  keys({"Space"});
  return true;
}

void TmuxSession::resize(int cols, int rows) const {
  tmux({"resize-window", "-t", "e2e", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

bool TmuxSession::alternateScreen() const {
  // The comparison is with the exact reply, so a tmux call that failed and printed nothing reads
  // as false.
  return tmux({"display-message", "-p", "-t", "e2e", "#{alternate_on}"}) == "1\n";
}

void TmuxSession::killServer() const {
  tmux({"kill-server"});
}

std::optional<pid_t> TmuxSession::serverPid() const {
  const std::string text = tmux({"display-message", "-p", "-t", "e2e", "#{pid}"});
  if (text.empty()) return std::nullopt;
  // stol stops at the newline that ends tmux's reply.
  return static_cast<pid_t>(std::stol(text));
}

// The server is ended before its socket is removed, as the command reaches it through that socket.
// After killServer() the second attempt finds no server, and its status is ignored.
TmuxSession::~TmuxSession() {
  tmux({"kill-server"});
  // tmux leaves its socket file behind; without this every run adds one to its directory.
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

// The -L name sends every command to this session's own server and not to one the user runs.
// Callers that pass no status see a failure only as missing output.
std::string TmuxSession::tmux(const std::vector<std::string>& arguments, int* status) const {
  std::vector<std::string> argv = {"/usr/bin/tmux", "-L", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Finished done = runToEnd(argv, 10s);
  if (status != nullptr) *status = done.status;
  return done.output;
}

std::string TmuxSession::capture() const {
  return tmux({"capture-pane", "-p", "-t", "e2e"});
}

std::string TmuxSession::captureStyled() const {
  return tmux({"capture-pane", "-p", "-e", "-t", "e2e"});
}

bool TmuxSession::waitFor(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds deadline, std::string* last) const {
  return waitForCapture(false, done, deadline, last);
}

bool TmuxSession::waitForStyled(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds deadline, std::string* last) const {
  return waitForCapture(true, done, deadline, last);
}

// The pane is captured before the clock is checked, so even a zero deadline gets one look, and a
// last look follows the final wait. The predicate may be called many times, on screens that are
// only partly drawn.
bool TmuxSession::waitForCapture(bool styled, const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds deadline, std::string* last) const {
  const auto end = Clock::now() + deadline;
  for (;;) {
    const std::string text = styled ? captureStyled() : capture();
    if (last != nullptr) *last = text;
    if (done(text)) return true;
    const auto now = Clock::now();
    if (now >= end) return false;
    // tmux may copy the output before it has drawn it, and a resize redraws with none: the
    // pane is looked at again after a short while whatever comes.
    awaitOutput(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                         std::chrono::milliseconds(50)));
  }
}

bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds deadline) const {
  return waitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                 deadline);
}

void TmuxSession::keys(const std::vector<std::string>& keyNames) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "e2e"};
  arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
  tmux(arguments);
}

std::optional<pid_t> TmuxSession::panePid() const {
  const std::string text = tmux({"display-message", "-p", "-t", "e2e", "#{pane_pid}"});
  if (text.empty()) return std::nullopt;
  return static_cast<pid_t>(std::stol(text));
}

std::string shellWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += " " + shellQuote(word);
  return out;
}

// For the arguments --com 2=/tmp/x, the result maps 1, 3 and 4 to missing paths and then repeats
// the arguments unchanged. With --demo, number 1 is left alone as well.
std::vector<std::string> unusedPortsMissing(const std::vector<std::string>& arguments) {
  bool used[5] = {};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view mapping;
    if (arguments[i] == "--demo") used[1] = true;
    // The bounds check covers a trailing --com that has no value after it.
    if (arguments[i] == "--com" && i + 1 < arguments.size()) mapping = arguments[i + 1];
    if (arguments[i].starts_with("--com=")) mapping = std::string_view(arguments[i]).substr(6);
    // Only a single digit from 1 to 4 followed by an equals sign marks a number as used, which
    // also keeps the index within the array. Other values, such as 12=/x, mark nothing and are
    // passed on as they are.
    if (mapping.size() >= 2 && mapping[0] >= '1' && mapping[0] <= '4' && mapping[1] == '=')
      used[mapping[0] - '0'] = true;
  }
  std::vector<std::string> out;
  for (int com = 1; com <= 4; ++com)
    if (!used[com])
      out.insert(out.end(), {"--com", std::to_string(com) + "=" + test_support::missingPort(com)});
  out.insert(out.end(), arguments.begin(), arguments.end());
  return out;
}

}  // namespace app::e2e
