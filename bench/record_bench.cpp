// What the audit record adds between the printer's answer and the result on the screen, in one
// run and on one disk:
//   - the floor: the result's write() alone (to a pipe that the bench drains, as a terminal or
//     an ssh channel takes it);
//   - record on: the outcome line (its text, one write() with O_APPEND and fsync) and then the
//     result's write(), as the program does after the answer; the file was opened at start;
//   - a bare append in the same folder, the disk's own price: one byte written and synced;
//   - the same for a line as long as the record's, to show what its length costs;
//   - the outcome line's text alone, the program's own part of the path.
// Goal: record on at most the floor plus one bare append (its write and its fsync).
//
//   record_bench [FOLDER] [RUNS]     FOLDER defaults to /tmp

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "records/audit_line.hpp"
#include "records/audit_trail.hpp"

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
  app::AuditTrail trail(place, "bench", [](int) { return std::string("/dev/ttyUSB0"); });
  if (trail.problem()) {
    std::fprintf(stderr, "record_bench: %s\n", trail.problem()->c_str());
    return 1;
  }
  app::RateChange change;
  change.source = "script";
  change.note = "ticket 4711";
  change.printerDate = "2026-12-21";
  change.before = runtime::Value::newArray();
  for (const double rate : {22.0, 7.0, 0.0, 3.0, 101.0, 101.0, 100.0})
    change.before.mutableArray().push_back(runtime::Value(rate));
  change.after = change.before.arrayCopy();
  if (trail.attempt(change)) return 1;
  const int scratch = ::open((folder + "/scratch").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (scratch < 0) return 1;

  std::vector<double> floor;
  std::vector<double> recorded;
  std::vector<double> fsyncs;
  std::vector<double> lineFsyncs;
  std::vector<double> texts;
  const std::string device = "/dev/ttyUSB0";
  const app::Identity identity = app::identityOfThisProcess("bench");
  std::string sameLength;
  // The three appends take turns at going first, so that none always follows another's fsync.
  const auto recordOn = [&] {
    change.result = "programmed";
    change.code = 0;
    change.changed = true;
    const auto start = Clock::now();
    if (trail.record(change)) return false;
    if (::write(screen[1], result.data(), result.size()) < 0) return false;
    recorded.push_back(msSince(start));
    return ::read(screen[0], drain, sizeof drain) >= 0;
  };
  const auto bareAppend = [&] {
    const auto start = Clock::now();
    if (::write(scratch, "x", 1) != 1 || ::fsync(scratch) != 0) return false;
    fsyncs.push_back(msSince(start));
    return true;
  };
  const auto lineAppend = [&] {
    const auto start = Clock::now();
    sameLength = app::auditLine(change, device, identity, std::chrono::system_clock::now());
    texts.push_back(msSince(start));
    sameLength.replace(0, sameLength.size() - 1, sameLength.size() - 1, 'x');
    const auto written = Clock::now();
    if (::write(scratch, sameLength.data(), sameLength.size()) < 0) return false;
    if (::fsync(scratch) != 0) return false;
    lineFsyncs.push_back(msSince(written));
    return true;
  };
  const std::function<bool()> appends[] = {recordOn, bareAppend, lineAppend};
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (::write(screen[1], result.data(), result.size()) < 0) return 1;
    floor.push_back(msSince(start));
    if (::read(screen[0], drain, sizeof drain) < 0) return 1;
    for (int k = 0; k < 3; ++k) {
      if (!appends[(i + k) % 3]()) return 1;
    }
  }
  ::close(scratch);
  ::unlink((folder + "/scratch").c_str());
  ::unlink(place.path.c_str());
  ::rmdir(folder.c_str());

  const double f = median(floor);
  const double r = median(recorded);
  const double s = median(fsyncs);
  const double l = median(lineFsyncs);
  const double t = median(texts);
  std::printf("record_bench: %d runs in %s\n", runs, base.c_str());
  std::printf("  floor (the result's write)            median %.4f ms\n", f);
  std::printf("  record on (outcome line, then result)  median %.4f ms\n", r);
  std::printf("  bare append: a byte written and synced median %.4f ms\n", s);
  std::printf("  the same with a line as long           median %.4f ms\n", l);
  std::printf("  the outcome line's text alone          median %.4f ms\n", t);
  std::printf("  record on - floor = %.4f ms; goal <= one bare append (%.4f ms): %s by %.4f ms\n",
              r - f, s, r - f <= s ? "met" : "missed", std::abs(r - f - s));
  return 0;
}
