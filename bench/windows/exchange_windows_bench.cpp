// The printer library's exchanges through the Windows COM port under Wine, against the emulated
// printer on a pty (run beside it by tests/windows/with_printer.sh, emulator --paced): the time
// of each exchange over its wire time (every byte of both directions x 10 bits at 9600 bit/s),
// and the processor time it took. With "silent" (emulator --silent): one read that waits the
// library's whole 20 s time-out, its wall and processor time.
//   exchange_windows_bench [exchanges | silent]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer/packet.hpp"
#include "printer/printer_stack.hpp"
#include "printer/tax_rates.hpp"
#include "runtime/tick_clock.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using runtime::Value;

constexpr double kSecondsPerByte = 10.0 / 9600.0;
// The seven-rate printer's extended-status reply (docs/performance.md).
constexpr std::size_t kReplyBytes = 131;

double cpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto value = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(value(kernel) + value(user)) / 1e7;
}

Value newRates() {
  Value list = Value::newArray();
  list.mutableArray() = {23, 8, 0, 5, Value(), Value(), "Z"};
  return list;
}

template <typename Exchange>
int timeExchange(const char* name, std::size_t wireBytes, int count, Exchange exchange) {
  const double wire = static_cast<double>(wireBytes) * kSecondsPerByte;
  std::vector<double> times;
  const double cpuBefore = cpuSeconds();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!exchange()) {
      std::printf("%s: the exchange failed\n", name);
      return 1;
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double cpu = (cpuSeconds() - cpuBefore) / count;
  double sum = 0, low = times[0], high = times[0];
  for (const double t : times) {
    sum += t;
    low = t < low ? t : low;
    high = t > high ? t : high;
  }
  const double mean = sum / count;
  std::printf(
      "%-10s %3zu bytes, wire %.2f ms: mean %.2f ms (%.2f-%.2f), ratio %.3f, CPU %.3f ms, n %d\n",
      name, wireBytes, wire * 1e3, mean * 1e3, low * 1e3, high * 1e3, mean / wire, cpu * 1e3,
      count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("TAKSOR_TEST_PRINTER");
  if (path == nullptr) {
    std::printf("run beside the emulator: tests/windows/with_printer.sh\n");
    return 2;
  }
  const bool silent = argc > 1 && std::strcmp(argv[1], "silent") == 0;
  serial::DeviceTable devices;
  devices.map(1, path);
  runtime::RealTickClock clock;
  printer::PrinterStack stack(clock, devices);
  printer::PrinterLibrary& lib = stack.library();
  if (!lib.OPENCONNEC(1)) {
    std::printf("no port: %d\n", lib.openFailure().errorNumber);
    return 1;
  }
  if (silent) {
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    const bool ok = lib.GETTAXRATE(nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("silent printer: %s after %.3f s (%.2f %% from 20 s), CPU %.1f ms\n",
                ok ? "answered" : "gave up", seconds, (seconds - 20.0) / 20.0 * 100,
                (cpuSeconds() - cpuBefore) * 1e3);
    return ok ? 1 : 0;
  }
  Value rates = newRates();
  const std::size_t out =
      printer::BUILDPACKE("1#e", true).size() +
      printer::BUILDPACKE(*printer::taxRateCommand(*rates.array()), true).size() + 1;
  int failed = timeExchange("SETTAXRATE", out + 1, 20, [&] { return lib.SETTAXRATE(rates); });
  failed |= timeExchange("GETTAXRATE", printer::BUILDPACKE("#u", false).size() + kReplyBytes, 20,
                         [&] { return lib.GETTAXRATE(nullptr); });
  return failed;
}
