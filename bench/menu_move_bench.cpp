// What one menu move costs `taksor`, next to what one line scroll costs `less`, measured in
// the same run and the same way: each program runs on a pseudo-terminal of 80x25
// (TERM=xterm-256color, LANG=C.UTF-8), gets Down and Up in turn as the terminal sends them,
// and the bench waits after each key until the program's output has gone quiet. The two
// programs run at once and take their keys in turn, so that both meet the same machine. The CPU
// time is the kernel's count for the process (/proc/PID/schedstat, nanoseconds); the latency runs
// from the key's write to the last byte of the answer.
//
//   menu_move_bench PATH-TO-TAKSOR [MOVES]

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Output that stops for this long is taken as the whole answer to a key.
constexpr int kQuietMs = 4;

// Keys as an xterm in application cursor mode sends them (both programs switch it on).
constexpr char kDown[] = "\x1bOB";
constexpr char kUp[] = "\x1bOA";

// Nanoseconds the process has run on a CPU, all its threads together.
long long cpuNs(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    long long ns = 0;
    if (stat >> ns) total += ns;
  }
  return total;
}

// User and system time of the process in clock ticks (/proc/PID/stat, fields 14 and 15).
std::pair<long long, long long> userSystemTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return {0, 0};
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atoll(field.c_str());
    if (i == 15) system = std::atoll(field.c_str());
  }
  return {user, system};
}

// Reads what is there until nothing has come for kQuietMs (or the deadline); returns the
// number of bytes and sets `last` to the arrival of the last chunk.
std::size_t drainUntilQuiet(int fd, Clock::time_point deadline, Clock::time_point& last,
                            std::string* seen = nullptr) {
  std::size_t bytes = 0;
  for (;;) {
    if (Clock::now() > deadline) return bytes;
    pollfd p{fd, POLLIN, 0};
    const int wait = bytes == 0 ? 1000 : kQuietMs;
    if (::poll(&p, 1, wait) <= 0) {
      if (bytes > 0) return bytes;
      continue;
    }
    char chunk[8192];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return bytes;
    last = Clock::now();
    bytes += static_cast<std::size_t>(got);
    if (seen != nullptr) seen->append(chunk, static_cast<std::size_t>(got));
  }
}

bool readUntil(int fd, const std::string& text, Clock::time_point deadline) {
  std::string seen;
  Clock::time_point last;
  while (seen.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    drainUntilQuiet(fd, deadline, last, &seen);
  }
  return true;
}

// One program on its pseudo-terminal, and what its moves cost.
class Subject {
 public:
  Subject(const std::vector<std::string>& argv, const std::string& ready) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LESS");
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ < 0) return;
    if (!readUntil(master_, ready, Clock::now() + std::chrono::seconds(10))) return;
    Clock::time_point last;
    drainUntilQuiet(master_, Clock::now() + std::chrono::milliseconds(200), last);
    ready_ = true;
  }
  ~Subject() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    Clock::time_point last;
    drainUntilQuiet(master_, Clock::now() + std::chrono::milliseconds(500), last);
    ::waitpid(pid_, nullptr, 0);
    ::close(master_);
  }
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  bool ready() const { return ready_; }
  void startCounting() {
    cpuBefore_ = cpuNs(pid_);
    ticksBefore_ = userSystemTicks(pid_);
  }
  // One key, and its whole answer; false when none came.
  bool move(const char* key) {
    const auto sent = Clock::now();
    if (::write(master_, key, 3) != 3) return false;
    Clock::time_point last;
    const std::size_t got = drainUntilQuiet(master_, sent + std::chrono::seconds(5), last);
    if (got == 0) return false;
    bytes_ += got;
    latencies_.push_back(std::chrono::duration<double, std::micro>(last - sent).count());
    return true;
  }
  void report(const char* what) {
    const long long cpu = cpuNs(pid_) - cpuBefore_;
    const auto ticks = userSystemTicks(pid_);
    const long long user = ticks.first - ticksBefore_.first;
    const long long system = ticks.second - ticksBefore_.second;
    const double moves = static_cast<double>(latencies_.size());
    std::sort(latencies_.begin(), latencies_.end());
    std::printf(
        "%-20s CPU %6.1f us/move (%2.0f %% user), latency median %6.1f us, p90 %6.1f us, "
        "%.0f bytes/move\n",
        what, static_cast<double>(cpu) / 1000.0 / moves,
        user + system > 0 ? 100.0 * static_cast<double>(user) / static_cast<double>(user + system)
                          : 0.0,
        latencies_[latencies_.size() / 2], latencies_[latencies_.size() * 9 / 10],
        static_cast<double>(bytes_) / moves);
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ready_ = false;
  long long cpuBefore_ = 0;
  std::pair<long long, long long> ticksBefore_{};
  std::size_t bytes_ = 0;
  std::vector<double> latencies_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: menu_move_bench PATH-TO-TAKSOR [MOVES]\n");
    return 2;
  }
  const int moves = argc > 2 ? std::max(2, std::atoi(argv[2])) : 1000;
  // A text for less long enough that every scroll moves.
  char path[] = "/tmp/menu_move_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 1;
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "line " + std::to_string(i) + ": Zmiana stawek vat w drukarce fiskalnej\n";
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  ::close(fd);

  std::printf("moves %d each, taksor and less in turn\n", moves);
  bool ok = false;
  {
    // Every COM number to a path that does not exist: no key reaches this machine's ports.
    std::vector<std::string> command = {argv[1]};
    for (int com = 1; com <= 4; ++com)
      command.insert(
          command.end(),
          {"--com", std::to_string(com) + "=/nonexistent/taksor-bench/com" + std::to_string(com)});
    Subject taksor(command, "5. Pomoc");
    // From the top of the text, Down and Up in turn always scroll.
    Subject less({"/usr/bin/less", path}, "line 23");
    if (taksor.ready() && less.ready()) {
      taksor.startCounting();
      less.startCounting();
      int i = 0;
      for (; i < moves; ++i) {
        const char* key = i % 2 == 0 ? kDown : kUp;
        if (!taksor.move(key) || !less.move(key)) break;
      }
      ok = i == moves;
      if (ok) {
        taksor.report("taksor, menu move");
        less.report("less, line scroll");
      }
    }
  }
  if (!ok) std::fprintf(stderr, "a program did not start or did not answer a key\n");
  ::unlink(path);
  return ok ? 0 : 1;
}
