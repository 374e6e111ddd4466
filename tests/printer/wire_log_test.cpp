// The wire log of whole rate changes, against an emulated printer that notes every byte it
// takes from the line and every byte it puts on it.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/fiscal_printer.hpp"
#include "printer/printer_library.hpp"
#include "serial/serial_calls.hpp"
#include "serial/wire_log.hpp"
#include "tests/support/missing_ports.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/temp_folder.hpp"

namespace printer {
namespace {

using runtime::Value;

struct Burst {
  char direction;  // '>' to the printer, '<' from it
  std::string bytes;
};

// Consecutive bursts of one direction as one: how both ends see the same conversation.
std::vector<Burst> joined(const std::vector<Burst>& bursts) {
  std::vector<Burst> runs;
  for (const Burst& b : bursts) {
    if (!runs.empty() && runs.back().direction == b.direction) {
      runs.back().bytes += b.bytes;
    } else {
      runs.push_back(b);
    }
  }
  return runs;
}

// The printer on the pty's master, in a thread of its own, noting what crosses the line.
class NotingPeer {
 public:
  NotingPeer() : thread_([this] { serve(); }) {}
  ~NotingPeer() { stop(); }
  const std::string& slavePath() const { return pty_.slavePath(); }
  // Ends the thread; the bursts are the caller's from then on.
  const std::vector<Burst>& stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    return bursts_;
  }

 private:
  void serve() {
    while (!stopping_) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char chunk[512];
      const ssize_t n = ::read(pty_.master(), chunk, sizeof chunk);
      if (n <= 0) continue;
      const std::string in(chunk, static_cast<std::size_t>(n));
      bursts_.push_back({'>', in});
      const std::string out = printer_.receive(in);
      if (out.empty()) continue;
      bursts_.push_back({'<', out});
      if (!pty_.send(out)) return;
    }
  }

  test_support::PtyPair pty_;
  emulator::FiscalPrinter printer_;
  std::vector<Burst> bursts_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // last: it starts once the rest is there
};

struct LogLine {
  double ms = 0;
  Burst burst;
  std::string text;  // between the bars
};

// The data lines of a log; header lines go to `headers`. A line that does not parse fails.
std::vector<LogLine> parseLog(const std::string& log, std::vector<std::string>& headers) {
  std::vector<LogLine> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# ")) {
      headers.push_back(line);
      continue;
    }
    LogLine parsed;
    std::istringstream fields(line);
    long pid = 0;
    fields >> pid >> parsed.ms >> parsed.burst.direction;
    EXPECT_EQ(pid, ::getpid()) << line;
    std::string token;
    while (fields >> token && token.size() == 2 && token[0] != '|')
      parsed.burst.bytes += static_cast<char>(std::stoi(token, nullptr, 16));
    const std::size_t bar = line.find('|');
    const std::size_t last = line.rfind('|');
    EXPECT_TRUE(bar != std::string::npos && last > bar) << line;
    if (bar == std::string::npos || last <= bar) continue;
    parsed.text = line.substr(bar + 1, last - bar - 1);
    std::string shown;
    for (const char c : parsed.burst.bytes) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte >= 0x20 && byte < 0x7F ? c : '.';
    }
    EXPECT_EQ(parsed.text, shown) << line;
    lines.push_back(parsed);
  }
  return lines;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Read the table, program the new set, read it back: what --program does.
void rateChange(const std::string& device, serial::WireLog& log) {
  runtime::RealTickClock clock;
  serial::DeviceTable devices = test_support::missingPorts();
  devices.map(1, device);
  serial::SerialModule module(clock, devices);
  module.logTo(&log);
  SerialModuleLink link(module);
  PrinterLibrary library(link);
  ASSERT_TRUE(library.OPENCONNEC(1));
  EXPECT_TRUE(library.GETTAXRATE(nullptr));
  Value rates = Value::newArray();
  rates.mutableArray() = {23, 8, 0, 5, Value(), Value(), "Z"};
  EXPECT_TRUE(library.SETTAXRATE(rates));
  EXPECT_TRUE(library.GETTAXRATE(nullptr));
  library.CLOSECONNE();
}

TEST(WireLog, HoldsEveryByteOfARateChangeOnceInOrderAndTwoRunsAppend) {
  test_support::TempFolder folder;
  const std::string path = folder.file("wire.log");
  std::string before;  // the file as the run before left it
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    NotingPeer peer;
    int error = -1;
    auto log = serial::WireLog::open(path, "taksor 9.9.9", error);
    ASSERT_NE(log, nullptr) << error;
    rateChange(peer.slavePath(), *log);
    const std::vector<Burst> onTheLine = joined(peer.stop());
    EXPECT_EQ(log->writeError(), 0);
    log.reset();

    const std::string text = fileText(path);
    ASSERT_TRUE(text.starts_with(before)) << "the earlier run's lines were changed";
    std::vector<std::string> headers;
    const std::vector<LogLine> lines = parseLog(text.substr(before.size()), headers);
    before = text;

    ASSERT_EQ(headers.size(), 1U);
    EXPECT_TRUE(headers[0].ends_with(" taksor 9.9.9 pid " + std::to_string(::getpid()) +
                                     " opened " + peer.slavePath()))
        << headers[0];
    ASSERT_FALSE(lines.empty());
    // The table request goes first, whole, in one burst.
    EXPECT_EQ(lines[0].burst.direction, '>');
    EXPECT_EQ(lines[0].burst.bytes, "\x1BP#u\x1B\\");
    EXPECT_EQ(lines[0].text, ".P#u.\\");
    // Each packet and the query a line of its own, each reply one line.
    EXPECT_EQ(lines.size(), 8U);
    std::vector<Burst> logged;
    double last = 0;
    for (const LogLine& line : lines) {
      EXPECT_GE(line.ms, last) << "times go back";
      last = line.ms;
      logged.push_back(line.burst);
    }
    logged = joined(logged);
    ASSERT_EQ(logged.size(), onTheLine.size());
    for (std::size_t i = 0; i < logged.size(); ++i) {
      EXPECT_EQ(logged[i].direction, onTheLine[i].direction) << "run of bursts " << i;
      EXPECT_EQ(logged[i].bytes, onTheLine[i].bytes) << "run of bursts " << i;
    }
    // request, reply; error mode + rates + query, status byte; request, reply.
    EXPECT_EQ(logged.size(), 6U);
  }
}

}  // namespace
}  // namespace printer
