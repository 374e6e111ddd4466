#pragma once
// A recording stand-in for the serial calls, for what the wire cannot show: the arguments of
// CPOPEN and CPSETTOUT, the order of discards, writes and reads, and result codes a pty never
// gives (-1, -100). `answer` plays the printer: it sees every text written and returns the
// bytes that then wait to be read.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "printer/serial_link.hpp"
#include "tests/support/value_printer.hpp"

namespace test_support {

struct Call {
  std::string name;
  std::vector<runtime::Value> args;
};

class FakeSerial final : public printer::SerialLink {
 public:
  std::vector<Call> calls;
  std::function<std::string(const std::string&)> answer;
  std::string input;             // bytes waiting to be read
  std::deque<int> writeResults;  // results of the next writes; 0 once used up
  int dryReadResult = -10;       // a read that finds too few bytes
  int openResult = 0;
  std::string version = "FAKE SERIAL 0.1";

  int CPOPEN(const runtime::ArgList& args) override {
    log("CPOPEN", args);
    return openResult;
  }
  int CPCLOSE() override {
    log("CPCLOSE", {});
    return 0;
  }
  int CPSETTOUT(const runtime::ArgList& args) override {
    log("CPSETTOUT", args);
    return 0;
  }
  int CPWRITESTR(const runtime::ArgList& args) override {
    log("CPWRITESTR", args);
    int result = 0;
    if (!writeResults.empty()) {
      result = writeResults.front();
      writeResults.pop_front();
    }
    if (result == 0 && answer && args.at(0).value().isText())
      input += answer(args.at(0).value().text());
    return result;
  }
  int CPREADSTR(const runtime::ArgList& args) override {
    log("CPREADSTR", args);
    const std::size_t count =
        args.size() > 1 ? static_cast<std::size_t>(args[1].value().number()) : 1;
    if (input.size() < count) return dryReadResult;
    std::string bytes = input.substr(0, count);
    input.erase(0, count);
    bytes = bytes.substr(0, bytes.find('\0'));
    return args[0].store(bytes) ? 0 : -100;
  }
  std::string CPGETVER() const override { return version; }
  void discardInput() override {
    calls.push_back({"discardInput", {}});
    input.clear();
  }
  serial::OpenFailure lastOpenFailure() const override { return {13, "/dev/fake"}; }
  bool waitsGivenUp() const override { return false; }
  serial::PortState portState() const override { return state; }
  int lineError() const override { return lineErrno; }
  runtime::WaitHandle lineFd() const override { return runtime::kNoWaitHandle; }
  void checkLine() override {}
  serial::PortState state = serial::PortState::kClosed;
  int lineErrno = 0;

  // The names of the calls so far, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }
  // Every text written, in order.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const Call& c : calls)
      if (c.name == "CPWRITESTR") out.push_back(c.args.at(0).text());
    return out;
  }

 private:
  void log(const char* name, const runtime::ArgList& args) {
    Call call{name, {}};
    for (const runtime::Arg& a : args) call.args.push_back(a.value());
    calls.push_back(std::move(call));
  }
};

}  // namespace test_support
