#pragma once
// The printer library: its state (the status vector OFPSTATUS and three more variables) and
// every exchange with the printer. Construction is the library's initialisation (no port is
// opened, nothing is sent); destruction is its exit procedure UNINITOFP (the port is closed).
//
//   SEND(bytes)                writes bytes unchanged; slot 4 := 0 (and slot 5 := 0), -3 on a
//                              time-out, -2 on any other failure; true when slot 4 is 0.
//   READ(&reply, len, stop)    reads one byte per serial call until `stop` (kept) or `len`
//                              bytes; len <= 0: slot 4 := -8; slots as SEND.
//   SETERRORMO(mode)           sends the error-mode packet (mode, "#e", checksum); a mode
//                              that is not a number sends nothing: slot 4 := -2.
//   BUILDANDSE(payload, crc = false, errorMode = true, refresh = true)
//                              one command exchange: error mode, packet, status query, and
//                              the extended status when the command was not executed.
//   REFRESH()                  status query 0x05 and its one status byte into slots 6,7,10,11
//                              and 4 (0, or -15 with bit 2 clear); a failure changes no slot.
//   REFRESHEX()                extended-status request "#u" and its reply into the vector.
//   OPENCONNEC(port [, base, irq])  CPOPEN with six arguments (or eight, options 12), then
//                              SETTIMEOUT(20000) whatever the open gave; LASTCOMERR := result.
//   SETTAXRATE(rates)          the caller's array resized to slot 17 (7) first; a list that is
//                              no array, or holds a value that cannot be written (a logical,
//                              a date, an array, a number beyond 16 characters), sends nothing:
//                              false, slot 4 := -2.
//   GETPROPERT(n)              slot n for 1 <= n <= 23 (fraction dropped), NIL otherwise and
//                              for anything that is not a number.
//   CLOSECONNE / GETTAXRATE:   see PrinterApi.
//   SETTIMEOUT(ms)             the serial read time-out; returns NIL.
//
// Stale input never answers a later request: BUILDANDSE discards what is waiting, in the ring
// and in the kernel, before its first write, and never between a request and its answer.
//
// An extended-status reply with fewer fields than its layout needs (24) is not decoded:
// REFRESHEX returns false, slot 4 := -9 and no slot receives anything from that reply.
//
// Once the clock's wait observer has given a wait up, SEND, READ and REFRESH send and read
// nothing more and record slot 4 := -11 (kResultGivenUp), so the exchange ends there and
// leaves -11 in slot 4, until the observer's scope ends.

#include <string>

#include "printer/printer_api.hpp"
#include "printer/serial_link.hpp"
#include "printer/status_vector.hpp"
#include "runtime/value.hpp"
#include "serial/serial_calls.hpp"

namespace printer {

class PrinterLibrary final : public PrinterApi {
 public:
  // Over a serial link that outlives the library: SerialModuleLink, or a test's double.
  explicit PrinterLibrary(SerialLink& link);
  ~PrinterLibrary() override;  // UNINITOFP
  PrinterLibrary(const PrinterLibrary&) = delete;
  PrinterLibrary& operator=(const PrinterLibrary&) = delete;

  bool OPENCONNEC(const runtime::Value& port) override;
  bool OPENCONNEC(const runtime::Value& port, const runtime::Value& baseAddress,
                  const runtime::Value& irq);
  bool CLOSECONNE() override;
  bool SETTAXRATE(runtime::Value& rates) override;
  bool GETTAXRATE(runtime::Value* rates) override;
  runtime::Value GETPROPERT(const runtime::Value& property) const override;
  serial::OpenFailure openFailure() const override;
  serial::PortState portState() const override;
  int lineError() const override;
  bool awaitingCommandStatus() const override { return awaitingCommandStatus_; }
  runtime::WaitHandle lineFd() const override;
  void checkLine() override;

  runtime::Value SETTIMEOUT(const runtime::Value& timeoutMs);
  bool SEND(const std::string& bytes);
  bool READ(runtime::Value& reply, const runtime::Value& length, const runtime::Value& stop);
  bool SETERRORMO(const runtime::Value& mode);
  bool BUILDANDSE(const std::string& payload, bool addCrc = false, bool setErrorMode = true,
                  bool doRefresh = true);
  bool REFRESH();
  bool REFRESHEX();

  // The other library variables, for tests.
  const runtime::Value& OFPSTATUS() const { return ofpStatus_; }
  bool OLDPROTOCO() const { return oldProtocol_; }
  double NCURRCPITE() const { return currentLine_; }
  int LASTCOMERR() const { return lastComError_; }

 private:
  const runtime::Value& slot(int n) const { return slotOf(ofpStatus_, n); }
  runtime::Value& slot(int n) { return slotOf(ofpStatus_, n); }
  // Slot 4 (and slot 5 on success) from a serial result, as SEND and READ record it.
  bool recordSerialResult(int code);
  // True, with slot 4 := -11, once the wait observer has given up.
  bool givenUp();

  SerialLink& serial_;
  runtime::Value ofpStatus_;
  bool oldProtocol_ = false;
  double currentLine_ = 1;
  int lastComError_ = 0;
  bool awaitingCommandStatus_ = false;
};

}  // namespace printer
