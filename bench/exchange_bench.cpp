// SETTAXRATE and GETTAXRATE against the emulated printer paced at 9600 baud 8N1, each as the
// ratio of the exchange's time to its wire time: every byte of both directions x 10 bits at
// 9600 bit/s. 1.00 means the library adds nothing to what the line itself takes. Each runs with
// the wire log off (log:0) and on (log:1), the log going to a file under /tmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include <chrono>
#include <memory>
#include <string>

#include "emulator/pty_printer.hpp"
#include "printer/packet.hpp"
#include "printer/tax_rates.hpp"
#include "serial/wire_log.hpp"
#include "tests/support/emulated_line.hpp"

namespace {

using runtime::Value;
using SteadyClock = std::chrono::steady_clock;

constexpr double kSecondsPerByte = 10.0 / 9600.0;

Value newRates() {
  Value list = Value::newArray();
  list.mutableArray() = {23, 8, 0, 5, Value(), Value(), "Z"};
  return list;
}

// A wire log in a file of its own under /tmp, its name in `path`; nullptr when none could be made.
std::unique_ptr<serial::WireLog> temporaryWireLog(std::string& path) {
  char name[] = "/tmp/taksor-bench-wire-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) return nullptr;
  ::close(fd);
  path = name;
  int error = 0;
  return serial::WireLog::open(path, "exchange_bench", error);
}

emulator::ServeOptions paced() {
  emulator::ServeOptions options;
  options.paced = true;
  return options;
}

struct PacedLine {
  // `logged`: with the wire log on.
  explicit PacedLine(bool logged)
      : log(logged ? temporaryWireLog(logPath) : nullptr),
        emulated(clock, {.serve = paced(), .wireLog = log.get()}) {
    if (logged && !log) return;
    if (!emulated.printer || !emulated.printer->server().start()) return;
    ready = emulated.library().OPENCONNEC(1);
  }

  std::size_t replyBytes() {
    std::size_t size = 0;
    emulated.printer->server().withPrinter(
        [&size](emulator::FiscalPrinter& p) { size = p.extendedStatusReply().size(); });
    return size;
  }

  ~PacedLine() {
    if (!logPath.empty()) ::unlink(logPath.c_str());
  }
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

  runtime::RealTickClock clock;
  std::string logPath;
  std::unique_ptr<serial::WireLog> log;
  test_support::EmulatedLine emulated;
  bool ready = false;
};

template <typename Exchange>
void timeExchange(benchmark::State& state, PacedLine& line, std::size_t wireBytes,
                  Exchange exchange) {
  if (!line.ready) {
    state.SkipWithError("no emulated printer on a pseudo-terminal");
    return;
  }
  const double wireSeconds = static_cast<double>(wireBytes) * kSecondsPerByte;
  double total = 0;
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const bool ok = exchange();
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!ok) {
      state.SkipWithError("the exchange failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["wire_bytes"] = static_cast<double>(wireBytes);
  state.counters["wire_ms"] = wireSeconds * 1000;
  state.counters["ratio"] = total / n / wireSeconds;
}

void BM_SETTAXRATE(benchmark::State& state) {
  PacedLine line(state.range(0) != 0);
  Value rates = newRates();
  // Error-mode packet, rate packet and status query out; one status byte back.
  const std::size_t out =
      printer::BUILDPACKE("1#e", true).size() +
      printer::BUILDPACKE(*printer::taxRateCommand(*rates.array()), true).size() + 1;
  timeExchange(state, line, out + 1, [&] { return line.emulated.library().SETTAXRATE(rates); });
}
BENCHMARK(BM_SETTAXRATE)
    ->ArgName("log")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_GETTAXRATE(benchmark::State& state) {
  PacedLine line(state.range(0) != 0);
  // The request out, the whole extended-status reply back.
  const std::size_t bytes =
      line.ready ? printer::BUILDPACKE("#u", false).size() + line.replyBytes() : 0;
  timeExchange(state, line, bytes, [&] { return line.emulated.library().GETTAXRATE(nullptr); });
}
BENCHMARK(BM_GETTAXRATE)
    ->ArgName("log")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
