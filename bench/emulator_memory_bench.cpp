// The emulator's memory over a long run, as a service bench meets it: the real
// fiscal-printer-emulator on a pseudo-terminal, first answering many status queries that are
// read back, then flooding answers that nobody reads. Its resident set (VmRSS) and peak (VmHWM)
// come from /proc.
//
//   emulator_memory_bench PATH-TO-EMULATOR [QUERIES] [FLOOD-SECONDS]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// In both fields -1 means "nothing there": stop() skips such a field, and flood() sets pid back to
// -1 once it has reaped the child.
struct Emulator {
  pid_t pid = -1;
  int line = -1;  // the slave, raw
};

// Returns -1 when the status file cannot be opened or has no such field, so a caller must not take
// the result for a size unchecked.
long statusKb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:    5120 kB" the offset is 5 + 1 = 6; atol skips the blanks and stops before "
    // kB", giving 5120.
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Starts the emulator with `options` on a new pty and opens the slave it names.
Emulator start(const char* program, const std::vector<std::string>& options) {
  Emulator e;
  int out[2];
  if (::pipe(out) != 0) return e;
  e.pid = ::fork();
  if (e.pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(program), const_cast<char*>("--pty")};
    for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed by now, so a child that exits without printing ends the read
  // loop at end of file; the path stays empty, open fails and line stays -1.
  std::string path;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(out[0]);
  e.line = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (e.line >= 0) {
    // In the default cooked mode the terminal would echo the answers back and hold input until a
    // newline, so readExactly() would time out on bare status bytes.
    termios tio{};
    ::tcgetattr(e.line, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(e.line, TCSANOW, &tio);
  }
  return e;
}

void stop(Emulator& e) {
  if (e.line >= 0) ::close(e.line);
  if (e.pid > 0) {
    ::kill(e.pid, SIGTERM);
    ::waitpid(e.pid, nullptr, 0);
  }
}

// The 5000 ms limit applies to each wait for more bytes, not to the whole count; a timeout, end of
// file or error gives false.
bool readExactly(int fd, std::size_t count) {
  char buf[4096];
  while (count > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::read(fd, buf, std::min(count, sizeof buf));
    if (n <= 0) return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void report(const char* when, pid_t pid) {
  std::printf("%-44s VmRSS %7ld kB  VmHWM %7ld kB\n", when, statusKb(pid, "VmRSS"),
              statusKb(pid, "VmHWM"));
  std::fflush(stdout);
}

int queries(const char* program, long total) {
  Emulator e = start(program, {});
  if (e.line < 0) return 1;
  report("started", e.pid);
  // Each byte is one query and is expected to bring one byte back, so a block of 4096 written is
  // matched by 4096 read before the next goes out.
  const std::string block(4096, '\x05');
  long done = 0;
  long nextReport = 1'000'000;
  const auto begin = Clock::now();
  while (done < total) {
    if (::write(e.line, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
        !readExactly(e.line, block.size())) {
      std::fprintf(stderr, "the emulator stopped answering after %ld queries\n", done);
      stop(e);
      return 1;
    }
    // Whole blocks only, so the total is rounded up: 20,000,000 queries become 4883 blocks, or
    // 20,000,768.
    done += static_cast<long>(block.size());
    if (done >= nextReport || done >= total) {
      const std::string when = std::to_string(done) + " status queries answered";
      report(when.c_str(), e.pid);
      // Doubling keeps a long run's output short: the first report comes at 1,003,520 queries, the
      // next at 2,002,944.
      nextReport *= 2;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::printf("%ld queries in %.1f s\n", done, seconds);
  stop(e);
  return 0;
}

int flood(const char* program, int seconds) {
  Emulator e = start(program, {"--flood", "100000000"});
  if (e.line < 0) return 1;
  report("flood of 10^8 bytes per answer: started", e.pid);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int sent = 0;
  long peak = 0;
  while (Clock::now() < end) {
    // A query every 100 ms, and not one byte of the answers read.
    const char enq = '\x05';
    if (::write(e.line, &enq, 1) == 1) ++sent;
    ::poll(nullptr, 0, 100);
    if (::kill(e.pid, 0) != 0) break;
    // statusKb() gives -1 when there is no figure, and max keeps that from lowering the peak.
    peak = std::max(peak, statusKb(e.pid, "VmHWM"));
  }
  const std::string when =
      std::to_string(sent) + " queries unread over " + std::to_string(seconds) + " s";
  report(when.c_str(), e.pid);
  int status = 0;
  // WNOHANG returns 0 at once while the emulator still runs; otherwise this reaps it and fills in
  // status.
  const bool gone = ::waitpid(e.pid, &status, WNOHANG) == e.pid;
  if (gone) {
    std::printf("the emulator ended: %s %d\n", WIFSIGNALED(status) ? "signal" : "exit status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    // The pid is reaped and may be reused, so stop() must neither signal it nor wait for it.
    e.pid = -1;
  }
  std::printf("peak VmHWM seen: %ld kB\n", peak);
  stop(e);
  return gone ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: emulator_memory_bench PATH-TO-EMULATOR [QUERIES] [FLOOD-SECONDS]\n");
    return 2;
  }
  const long total = argc > 2 ? std::atol(argv[2]) : 20'000'000;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
  const int a = queries(argv[1], total);
  const int b = flood(argv[1], seconds);
  return a != 0 || b != 0 ? 1 : 0;
}
