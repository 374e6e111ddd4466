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
#include "printer/printer_library.hpp"
#include "printer/tax_rates.hpp"
#include "serial/serial_calls.hpp"
#include "serial/wire_log.hpp"

namespace {

using runtime::Value;
using SteadyClock = std::chrono::steady_clock;

constexpr double kSecondsPerByte = 10.0 / 9600.0;

Value newRates() {
  Value list = Value::newArray();
  list.mutableArray() = {23, 8, 0, 5, Value(), Value(), "Z"};
  return list;
}

struct PacedLine {
  // `logged`: with the wire log on, into a file of its own under /tmp.
  explicit PacedLine(bool logged) {
    if (logged) {
      char path[] = "/tmp/taksor-bench-wire-XXXXXX";
      const int fd = ::mkstemp(path);
      if (fd < 0) return;
      ::close(fd);
      logPath = path;
      int error = 0;
      log = serial::WireLog::open(logPath, "exchange_bench", error);
      if (!log) return;
    }
    emulator::ServeOptions options;
    options.paced = true;
    pty = emulator::PtyPrinter::open({}, options);
    if (!pty || !pty->server().start()) return;
    serial::DeviceTable devices;
    devices.map(1, pty->slavePath());
    serialModule = std::make_unique<serial::SerialModule>(clock, devices);
    serialModule->logTo(log.get());
    link = std::make_unique<printer::SerialModuleLink>(*serialModule);
    lib = std::make_unique<printer::PrinterLibrary>(*link);
    ready = lib->OPENCONNEC(1);
  }

  std::size_t replyBytes() {
    std::size_t size = 0;
    pty->server().withPrinter(
        [&size](emulator::FiscalPrinter& p) { size = p.extendedStatusReply().size(); });
    return size;
  }

  ~PacedLine() {
    lib.reset();
    link.reset();
    serialModule.reset();
    log.reset();
    if (!logPath.empty()) ::unlink(logPath.c_str());
  }
  PacedLine(const PacedLine&) = delete;
  PacedLine& operator=(const PacedLine&) = delete;

  runtime::RealTickClock clock;
  std::string logPath;
  std::unique_ptr<serial::WireLog> log;
  std::unique_ptr<emulator::PtyPrinter> pty;
  std::unique_ptr<serial::SerialModule> serialModule;
  std::unique_ptr<printer::SerialModuleLink> link;
  std::unique_ptr<printer::PrinterLibrary> lib;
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
  timeExchange(state, line, out + 1, [&] { return line.lib->SETTAXRATE(rates); });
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
  timeExchange(state, line, bytes, [&] { return line.lib->GETTAXRATE(nullptr); });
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
