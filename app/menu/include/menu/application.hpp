#pragma once
// The operator program: the menu loop and the routines behind its five choices, drawn on the
// console and talking to the printer through PrinterApi.
//
//   TAKSOR(arg)     start-up (an argument "1".."4" opens that port at once), the menu loop,
//                   and the exit sequence; returns when the program is to end (Esc, or the
//                   console's stop). Whenever the menu loop waits for a key, the port's
//                   line is watched: one that hangs up is lost and closed at once.
//   WYBOR_COMU()    the port entry at row 4 column 56; opens the port when it changed, none
//                   was chosen yet, or the chosen one is not open (its open failed, or its
//                   line was lost, by now or while the program waited).
//   SETNEWRATE() / SETOLDRATE()   program the new (23, 8, 0, 5) or the old (22, 7, 0, 3) set.
//   SHOWTAXRAT()    reads the rate table and lists it from row 11.
//                   These three open a port whose line was lost once more before their
//                   exchange (one attempt each, until it opens or the port entry runs).
//   ERROR(msg, quiet)  the failure alert, then why: the line, or the printer's error number.
//   OKNO(msg)       the message window for up to 1 s; OKNO(msg, n) with a number n: the red
//                   look for up to n s (0 or less: until a key). A key ends either and is
//                   consumed. With a second argument that is not a number the window is drawn
//                   without waiting and stays.
//   POMOC_1()       the operating instructions on rows 11 to 23.
//   POMOC_2()       the instructions alone for up to 20 s, then the contact page for 10 s.
//
// The state (KS_COM, JEST_COM, X) is public: every routine of the program reads and writes it.
// With an audit trail (recordRateChanges), every SETTAXRATE of SETNEWRATE and SETOLDRATE is
// recorded ahead (an attempt line before it, the outcome line before its result is shown): a
// change whose attempt line cannot be written and synced is not sent, and the alerts say why;
// an outcome line that could not be written gets an alert of its own after the result.
// SHOWTAXRAT's table completes the device's earlier attempts whose end is not known.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/console/console.hpp"
#include "menu/start_up_port.hpp"
#include "outcome/exchange_outcome.hpp"
#include "printer/printer_api.hpp"
#include "rates/rate_sets.hpp"
#include "records/audit_trail.hpp"
#include "runtime/value.hpp"

namespace app {

class Application {
 public:
  Application(Console& console, printer::PrinterApi& printer);

  void TAKSOR(std::optional<std::string_view> argument = std::nullopt);

  void drawMainScreen();
  void WYBOR_COMU();
  void SETNEWRATE();
  void SETOLDRATE();
  void SHOWTAXRAT();
  void ERROR(std::string_view message, bool quiet = false);
  bool OKNO(std::string_view message);
  bool OKNO(std::string_view message, const runtime::Value& seconds);
  void recordRateChanges(AuditTrail* audit) { audit_ = audit; }
  void POMOC_1();
  void POMOC_2();

  int KS_COM = 1;         // the selected COM port, 1..4
  bool JEST_COM = false;  // a port has been chosen and an open attempted
  int X = 1;              // the last menu choice, highlighted when the menu opens

 private:
  void menuLoop();
  void refuse();
  void exitSequence();
  void setRates(RateSet set);
  // Runs one library call that talks to the printer, with the waiting feedback on row 24 and
  // Esc to give up; what was typed meanwhile is dropped afterwards.
  bool exchange(const std::function<bool()>& call);
  void reopenLostLine();
  // What the library recorded of the exchange just made, and whether a stop came meanwhile.
  ExchangeFacts lastExchange(bool succeeded);
  // The alerts of a change that is not sent because its attempt line could not be written.
  void refuseUnrecorded(RateSet set, const std::string& why);

  Console& console_;
  printer::PrinterApi& printer_;
  // The line was lost and a rate action's reopen has not succeeded yet.
  bool lineLost_ = false;
  AuditTrail* audit_ = nullptr;
  // The last exchange was given up because the terminal went away: a stop, not an Esc.
  bool exchangeStopped_ = false;
};

}  // namespace app
