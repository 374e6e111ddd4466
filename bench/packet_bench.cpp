// The packet and reply code on the hot path of every exchange.
#include <benchmark/benchmark.h>

#include <string>

#include "printer/packet.hpp"
#include "printer/reply_parsing.hpp"

namespace {

void BM_BuildRatePacket(benchmark::State& state) {
  // Built outside the loop, so that the timing covers the packet's construction but not the
  // payload string's.
  const std::string payload = "7$p23.00/8.00/0.00/5.00/99.99/99.99/98.99/";
  for (auto _ : state) benchmark::DoNotOptimize(printer::BUILDPACKE(payload, true));
}
BENCHMARK(BM_BuildRatePacket);

void BM_SplitExtendedStatus(benchmark::State& state) {
  const std::string reply =
      "\x1BP1#u0;1;0;0;0;3;26;12;20;23.00;8.00;0.00;5.00;99.99;99.99;98.99;0;1;2;3;4;5;6;7;"
      "15;ABC123\x1B\\";
  // The extracted text goes straight into the split, so one iteration times both calls;
  // DoNotOptimize keeps the compiler from dropping the unused result.
  for (auto _ : state)
    benchmark::DoNotOptimize(printer::STRDELIMTO(printer::STREXTRACT(reply), ";/"));
}
BENCHMARK(BM_SplitExtendedStatus);

}  // namespace

BENCHMARK_MAIN();
