#pragma once
// A printer library for the operator program's tests: it records the calls that change
// something or talk to the printer, and answers with what the test set.

#include <string>
#include <vector>

#include "printer/printer_api.hpp"
#include "runtime/value.hpp"
#include "tests/support/value_printer.hpp"

namespace test_support {

class RecordingPrinter final : public printer::PrinterApi {
 public:
  bool OPENCONNEC(const runtime::Value& port) override {
    calls.push_back("OPENCONNEC(" + runtime::describe(port) + ")");
    state = openResult ? serial::PortState::kOpen : serial::PortState::kClosed;
    return openResult;
  }
  bool CLOSECONNE() override {
    calls.push_back("CLOSECONNE()");
    state = serial::PortState::kClosed;
    return true;
  }
  bool SETTAXRATE(runtime::Value& rates) override {
    calls.push_back("SETTAXRATE(" + runtime::describe(rates) + ")");
    return setResult;
  }
  bool GETTAXRATE(runtime::Value* rates) override {
    calls.push_back("GETTAXRATE()");
    if (rates != nullptr) *rates = getResult ? table : runtime::Value::newArray();
    return getResult;
  }
  runtime::Value GETPROPERT(const runtime::Value& property) const override {
    if (property == runtime::Value(4)) return resultCode;
    if (property == runtime::Value(5)) return errorNumber;
    return {};
  }
  serial::OpenFailure openFailure() const override { return failure; }
  serial::PortState portState() const override { return state; }
  int lineError() const override { return lineErrno; }
  int lineFd() const override { return -1; }
  void checkLine() override {}

  // Calls that change something or talk to the printer; GETPROPERT only reads the record.
  std::vector<std::string> calls;
  bool openResult = true;
  bool setResult = true;
  bool getResult = true;
  runtime::Value table;
  runtime::Value resultCode = 0;
  runtime::Value errorNumber;
  serial::OpenFailure failure;
  serial::PortState state = serial::PortState::kClosed;  // set by the opens and closes
  int lineErrno = 0;                                     // lineError()'s answer
};

}  // namespace test_support
