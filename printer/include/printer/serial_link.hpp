#pragma once
// The serial calls as the library sees them: the module's CP* calls plus the extras the
// library needs (dropping stale input, why an open failed, whether the port is open and well,
// whether waits were given up).
// SerialModule is the real one; tests put a recording double in its place where the wire cannot
// show what they check (the arguments of CPOPEN, the order of discards and writes).

#include <string>

#include "runtime/arg.hpp"
#include "serial/serial_calls.hpp"

namespace printer {

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  virtual int CPOPEN(const runtime::ArgList& args) = 0;
  virtual int CPCLOSE() = 0;
  virtual int CPSETTOUT(const runtime::ArgList& args) = 0;
  virtual int CPWRITESTR(const runtime::ArgList& args) = 0;
  virtual int CPREADSTR(const runtime::ArgList& args) = 0;
  virtual std::string CPGETVER() const = 0;
  virtual void discardInput() = 0;
  virtual serial::OpenFailure lastOpenFailure() const = 0;
  virtual serial::PortState portState() const = 0;
  // The errno of the system call that failed the last read or write, 0 when none did.
  virtual int lineError() const = 0;
  // The open line's descriptor for a watch of hang-up and error, and the look at the line
  // that loses it when it hung up (serial/serial_calls.hpp).
  virtual runtime::WaitHandle lineFd() const = 0;
  virtual void checkLine() = 0;
  // True while the clock's wait observer has given the waits up (see runtime/tick_clock.hpp).
  virtual bool waitsGivenUp() const = 0;
};

// Passes every call to a SerialModule.
class SerialModuleLink final : public SerialLink {
 public:
  explicit SerialModuleLink(serial::SerialModule& module) : module_(module) {}

  int CPOPEN(const runtime::ArgList& args) override;
  int CPCLOSE() override;
  int CPSETTOUT(const runtime::ArgList& args) override;
  int CPWRITESTR(const runtime::ArgList& args) override;
  int CPREADSTR(const runtime::ArgList& args) override;
  std::string CPGETVER() const override;
  void discardInput() override;
  serial::OpenFailure lastOpenFailure() const override;
  serial::PortState portState() const override;
  int lineError() const override;
  runtime::WaitHandle lineFd() const override;
  void checkLine() override;
  bool waitsGivenUp() const override;

 private:
  serial::SerialModule& module_;
};

}  // namespace printer
