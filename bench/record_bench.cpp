// What the audit record adds between the printer's answer and the result on the screen, in one
// run and on one disk:
//   - the floor: the result's write() alone (to a pipe that the bench drains, as a terminal or
//     an ssh channel takes it);
//   - record on: the outcome line (its text, one write() with O_APPEND and fsync) and then the
//     result's write(), as the program does after the answer; the file was opened at start;
//   - a bare fsync of one appended byte in the same folder, the disk's own price.
// Goal: record on at most the floor plus one bare fsync.
//
//   record_bench [FOLDER] [RUNS]     FOLDER defaults to /tmp

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/records/audit_trail.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/tmp";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  std::string pattern = base + "/taksor-record-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;
  int screen[2];
  if (::pipe(screen) != 0) return 1;
  const std::string result =
      "{\"action\":\"program\",\"set\":\"new\",\"port\":1,\"result\":\"programmed\"}\n";
  char drain[4096];

  app::AuditPlace place;
  place.path = folder + "/audit.jsonl";
  const app::AuditTrail trail(place, "bench", [](int) { return std::string("/dev/ttyUSB0"); });
  if (trail.problem()) {
    std::fprintf(stderr, "record_bench: %s\n", trail.problem()->c_str());
    return 1;
  }
  app::RateChange change;
  change.source = "script";
  change.before = runtime::Value::newArray();
  if (trail.attempt(change)) return 1;
  const int scratch = ::open((folder + "/scratch").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (scratch < 0) return 1;

  std::vector<double> floor;
  std::vector<double> recorded;
  std::vector<double> fsyncs;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (::write(screen[1], result.data(), result.size()) < 0) return 1;
    floor.push_back(msSince(start));
    if (::read(screen[0], drain, sizeof drain) < 0) return 1;

    change.result = "programmed";
    change.code = 0;
    change.changed = true;
    start = Clock::now();
    if (trail.record(change)) return 1;
    if (::write(screen[1], result.data(), result.size()) < 0) return 1;
    recorded.push_back(msSince(start));
    if (::read(screen[0], drain, sizeof drain) < 0) return 1;

    if (::write(scratch, "x", 1) != 1) return 1;
    start = Clock::now();
    if (::fsync(scratch) != 0) return 1;
    fsyncs.push_back(msSince(start));
  }
  ::close(scratch);
  ::unlink((folder + "/scratch").c_str());
  ::unlink(place.path.c_str());
  ::rmdir(folder.c_str());

  const double f = median(floor);
  const double r = median(recorded);
  const double s = median(fsyncs);
  std::printf("record_bench: %d runs in %s\n", runs, base.c_str());
  std::printf("  floor (the result's write)            median %.4f ms\n", f);
  std::printf("  record on (outcome line, then result)  median %.4f ms\n", r);
  std::printf("  bare fsync of the same disk            median %.4f ms\n", s);
  std::printf("  record on - floor = %.4f ms; goal <= one fsync (%.4f ms): %s\n", r - f, s,
              r - f <= s ? "met" : "missed");
  return 0;
}
