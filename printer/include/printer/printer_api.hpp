#pragma once
// What the operator program asks of the printer library: five operations. The library
// implements it; the program's tests put a recording double in its place.
//
//   OPENCONNEC(port)     opens COM `port` at 9600 8N1 and sets the read time-out to 20000 ms;
//                        true when the port opened.
//   CLOSECONNE()         closes the port; always true.
//   SETTAXRATE(rates)    programs the rate table from the array `rates` (resized to the count
//                        the library sends); true when the printer reports it executed.
//   GETTAXRATE(&rates)   reads the table; `rates` becomes the library's table array on
//                        success, a new empty array on failure; nullptr: result only.
//   GETPROPERT(n)        slot n of the status vector: 4 the result code of the last exchange
//                        (0, -2 line failure or no port, -3 time-out, -9 unusable reply,
//                        -11 the wait was given up),
//                        5 the printer's last error number (NIL until one is known).
//   openFailure()        why the last open failed (errno and device), for the operator.
//   portState()          no port, a port open and well, or one whose line was lost.
//   awaitingCommandStatus()
//                        true while the status query that follows a command runs (for the
//                        rate table, the only command that asks for one): the printer may be
//                        asking its operator on its display then. For the program's wait
//                        observers, which word the wait for the operator.
//   lineFd()             the descriptor of a port open and well, for a wait that watches it
//                        for hang-up and error only (never reads it); -1 when there is none.
//   checkLine()          looks at the line without waiting: one that hung up is lost at once
//                        (its descriptor closed, so a replugged adapter gets its old name).

#include "runtime/value.hpp"
#include "serial/open_failure.hpp"
#include "serial/port_state.hpp"

namespace printer {

// Slot 4 codes.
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
  virtual bool awaitingCommandStatus() const { return false; }
  virtual int lineFd() const = 0;
  virtual void checkLine() = 0;
};

}  // namespace printer
