#pragma once
// What the operator program asks of the printer library: the library's own operations (the
// first five below), and beside them what the program asks about the port, its line and the
// exchange under way. The library implements it; the program's tests put a recording double
// in its place.
//
//   OPENCONNEC(port)     opens COM `port` at 9600 8N1 and sets the read time-out to 20000 ms;
//                        true when the port opened.
//   CLOSECONNE()         closes the port; always true.
//   SETTAXRATE(rates)    programs the rate table from the array `rates` (resized to the count
//                        the library sends); true when the printer reports it executed.
//   GETTAXRATE(&rates)   reads the table; `rates` becomes the library's table array on
//                        success, a new empty array on failure; nullptr: result only.
//   GETPROPERT(n)        slot n of the status vector; the program reads the properties named
//                        below: the result code of the last exchange, the printer's last
//                        error number (NIL until one is known), its rate table and its date
//                        from the last extended-status reply.
//   openFailure()        why the last open failed (errno and device), for the operator.
//   portState()          no port, a port open and well, or one whose line was lost.
//   lineError()          the errno of the system call that failed the last read or write
//                        (EIO for a device gone under a write, ENOMEM for a failed wait), 0
//                        when none did (a time-out, a hang-up): the system's own words for
//                        the operator.
//   awaitingCommandStatus()
//                        true while the status query that follows a command runs (for the
//                        rate table, the only command that asks for one): the printer may be
//                        asking its operator on its display then. For the program's wait
//                        observers, which word the wait for the operator.
//   lineFd()             the descriptor of a port open and well, for a wait that watches it
//                        for hang-up and error only (never reads it); none (kNoWaitHandle) when
//                        there is none, and always on Windows, whose COM handle signals nothing
//                        while idle.
//   checkLine()          looks at the line without waiting: one that hung up is lost at once
//                        (its descriptor closed, so a replugged adapter gets its old name).

#include "runtime/value.hpp"
#include "runtime/wait_handle.hpp"
#include "serial/open_failure.hpp"
#include "serial/port_state.hpp"

namespace printer {

// The properties the program reads.
namespace property {
inline constexpr int kResultCode = 4;
inline constexpr int kErrorNumber = 5;
inline constexpr int kRates = 12;
inline constexpr int kDate = 13;
}  // namespace property

// Result codes (property 4): 0 done; -2 a line failure or no port open; -3 a time-out (also a
// device that went away); -8 a read of no length; -9 an unusable reply; -11 given up (below);
// -15 a status byte with bit 2 clear, which a whole exchange never leaves behind.
inline constexpr int kResultOk = 0;
inline constexpr int kResultLineFailure = -2;
inline constexpr int kResultTimeout = -3;
inline constexpr int kResultBadLength = -8;
inline constexpr int kResultBadReply = -9;
// The program's wait observer gave up a wait of the exchange (the operator's Esc): the
// exchange ended there and nothing more was sent, so the printer's state is unknown.
// Slot 5 keeps its value.
inline constexpr int kResultGivenUp = -11;
inline constexpr int kResultNotExecuted = -15;

class PrinterApi {
 public:
  virtual ~PrinterApi() = default;
  virtual bool OPENCONNEC(const runtime::Value& port) = 0;
  virtual bool CLOSECONNE() = 0;
  virtual bool SETTAXRATE(runtime::Value& rates) = 0;
  virtual bool GETTAXRATE(runtime::Value* rates) = 0;
  virtual runtime::Value GETPROPERT(const runtime::Value& property) const = 0;
  virtual serial::OpenFailure openFailure() const = 0;
  virtual serial::PortState portState() const = 0;
  virtual int lineError() const = 0;
  virtual bool awaitingCommandStatus() const { return false; }
  virtual runtime::WaitHandle lineFd() const = 0;
  virtual void checkLine() = 0;
};

}  // namespace printer
